target_sources(test_hardforks PRIVATE ${CMAKE_CURRENT_LIST_DIR}/hardforks_test.cpp)
