# Reading a large "/getblocks.bin" reply into its record, beside loading the bare tree.
add_executable(bench_rpc ${CMAKE_CURRENT_LIST_DIR}/rpc_bench.cpp)
target_link_libraries(bench_rpc PRIVATE rpc benchmark::benchmark_main)
add_test(NAME bench_rpc COMMAND bench_rpc)
set_tests_properties(bench_rpc PROPERTIES LABELS bench TIMEOUT 1800)
