# Building a payment with the single-transaction builder and with the transfer planner
# against the test node on the spendable chain, beside the signing work it contains.
include(${CMAKE_SOURCE_DIR}/tests/support/spend_chain.cmake)
add_executable(bench_tx_build ${CMAKE_CURRENT_LIST_DIR}/tx_build_bench.cpp)
target_link_libraries(bench_tx_build PRIVATE wallet net spend_chain_node ringct_sigs sodium::sodium benchmark::benchmark)
add_dependencies(bench_tx_build tavrel-testnode make_spend_chain_fixture)
add_test(NAME bench_tx_build COMMAND bench_tx_build --benchmark_repetitions=3 --benchmark_min_time=2
                                    --benchmark_enable_random_interleaving=true)
set_tests_properties(bench_tx_build PROPERTIES LABELS bench TIMEOUT 1800 FIXTURES_REQUIRED spend_chain
  ENVIRONMENT "LSAN_OPTIONS=suppressions=${CMAKE_SOURCE_DIR}/tests/data/slow_hash/lsan.supp")
