target_sources(test_orvik PRIVATE log_macros_test.cpp log_filter_test.cpp log_output_test.cpp)
