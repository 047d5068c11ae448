# Whole-signature verification: batched semantic half against one by one, and the ring half.
add_executable(bench_rct_verify ${CMAKE_CURRENT_LIST_DIR}/rct_verify_bench.cpp)
target_link_libraries(bench_rct_verify PRIVATE ringct_sigs zazorededa_basic benchmark::benchmark_main)
target_include_directories(bench_rct_verify PRIVATE ${CMAKE_SOURCE_DIR}/tests/ringct)
add_test(NAME bench_rct_verify COMMAND bench_rct_verify --benchmark_repetitions=3 --benchmark_report_aggregates_only=true)
set_tests_properties(bench_rct_verify PROPERTIES LABELS bench TIMEOUT 1800)
