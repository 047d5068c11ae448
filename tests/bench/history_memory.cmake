# Heap held per incoming transfer once the wallet cache is read, beside the cache's bytes.
add_executable(bench_history_memory ${CMAKE_CURRENT_LIST_DIR}/history_memory_bench.cpp)
target_link_libraries(bench_history_memory PRIVATE wallet benchmark::benchmark)
add_test(NAME bench_history_memory COMMAND bench_history_memory --benchmark_repetitions=3)
set_tests_properties(bench_history_memory PROPERTIES LABELS bench TIMEOUT 600)
