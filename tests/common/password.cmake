target_sources(test_common PRIVATE password_test.cpp)
