# Sweeping 1, 16 and 64 owned coinbases with the sweep planner against the test node on the
# spendable chain, beside one CLSAG-16 signature, the signing each extra input contains.
include(${CMAKE_SOURCE_DIR}/tests/support/spend_chain.cmake)
add_executable(bench_sweep ${CMAKE_CURRENT_LIST_DIR}/sweep_bench.cpp)
target_link_libraries(bench_sweep PRIVATE wallet net spend_chain_node ringct_sigs sodium::sodium benchmark::benchmark)
add_dependencies(bench_sweep tavrel-testnode make_spend_chain_fixture)
add_test(NAME bench_sweep COMMAND bench_sweep --benchmark_repetitions=3 --benchmark_min_time=2
                                  --benchmark_enable_random_interleaving=true)
set_tests_properties(bench_sweep PROPERTIES LABELS bench TIMEOUT 1800 FIXTURES_REQUIRED spend_chain
  ENVIRONMENT "LSAN_OPTIONS=suppressions=${CMAKE_SOURCE_DIR}/tests/data/slow_hash/lsan.supp")
