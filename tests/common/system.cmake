target_sources(test_common PRIVATE system_test.cpp)
