# Ring signatures at ring size 16: CLSAG and simple MLSAG beside the crypto layer's ring signature.
add_executable(bench_ringct ${CMAKE_CURRENT_LIST_DIR}/ringct_bench.cpp)
target_link_libraries(bench_ringct PRIVATE ringct_sigs sodium::sodium benchmark::benchmark_main)
add_test(NAME bench_ringct COMMAND bench_ringct --benchmark_repetitions=5 --benchmark_enable_random_interleaving=true
                                  --benchmark_report_aggregates_only=true)
set_tests_properties(bench_ringct PROPERTIES LABELS bench TIMEOUT 1800)
