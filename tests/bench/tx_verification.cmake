# Non-input consensus checks of a block's supplied transactions: one batch against one
# transaction at a time.
add_executable(bench_tx_verification ${CMAKE_CURRENT_LIST_DIR}/tx_verification_bench.cpp)
target_link_libraries(bench_tx_verification PRIVATE zazorededa_core benchmark::benchmark_main)
target_include_directories(bench_tx_verification PRIVATE ${CMAKE_SOURCE_DIR}/tests/ringct)
add_test(NAME bench_tx_verification COMMAND bench_tx_verification --benchmark_repetitions=3
  --benchmark_report_aggregates_only=true)
set_tests_properties(bench_tx_verification PROPERTIES LABELS bench TIMEOUT 1800)
