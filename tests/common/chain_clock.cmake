target_sources(test_common PRIVATE ${CMAKE_CURRENT_LIST_DIR}/chain_clock_test.cpp)
