# Expanding a new wallet's subaddresses beside libsodium's fixed-base multiplication.
add_executable(bench_subaddresses ${CMAKE_CURRENT_LIST_DIR}/subaddresses_bench.cpp)
target_link_libraries(bench_subaddresses PRIVATE wallet net sodium::sodium benchmark::benchmark_main)
add_test(NAME bench_subaddresses COMMAND bench_subaddresses --benchmark_repetitions=3
                                        --benchmark_enable_random_interleaving=true
                                        --benchmark_report_aggregates_only=true)
set_tests_properties(bench_subaddresses PROPERTIES LABELS bench TIMEOUT 1800)
