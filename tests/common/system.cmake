target_sources(test_common PRIVATE system_test.cpp)
# Regular-expression checks of log and console output (system, perf_timer).
target_link_libraries(test_common PRIVATE test_text_match)
