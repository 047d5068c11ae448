# Scanning operations: fast path, portable path and libsodium side by side.
add_executable(bench_fast_path ${CMAKE_CURRENT_LIST_DIR}/fast_path_bench.cpp)
target_link_libraries(bench_fast_path PRIVATE crypto sodium::sodium benchmark::benchmark)
add_test(NAME bench_fast_path COMMAND bench_fast_path)
set_tests_properties(bench_fast_path PROPERTIES LABELS bench TIMEOUT 1800)
