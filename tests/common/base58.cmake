target_sources(test_common PRIVATE ${CMAKE_CURRENT_LIST_DIR}/base58_test.cpp)
