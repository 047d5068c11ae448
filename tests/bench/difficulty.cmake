# The proof-of-work test: the 64-bit path beside the wide arithmetic on the same inputs.
add_executable(bench_difficulty ${CMAKE_CURRENT_LIST_DIR}/difficulty_bench.cpp)
target_link_libraries(bench_difficulty PRIVATE zazorededa_basic benchmark::benchmark_main)
add_test(NAME bench_difficulty COMMAND bench_difficulty)
set_tests_properties(bench_difficulty PROPERTIES LABELS bench TIMEOUT 600)
