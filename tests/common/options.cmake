target_sources(test_common PRIVATE command_line_test.cpp)
