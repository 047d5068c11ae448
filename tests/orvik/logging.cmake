target_sources(test_orvik PRIVATE log_macros_test.cpp)
