# The wallet's output scan over a 10,000-block test chain beside a scanner on libsodium,
# both checked to give the same bytes before the timing; the chain file is made once into
# the build folder. The compute pool has one thread, like the anchor, for the ratio.
include(${CMAKE_SOURCE_DIR}/tests/support/test_chain_builder.cmake)
add_executable(bench_wallet_scan ${CMAKE_CURRENT_LIST_DIR}/wallet_scan_bench.cpp)
target_link_libraries(bench_wallet_scan PRIVATE wallet net test_chain_builder sodium::sodium OpenSSL::Crypto
  benchmark::benchmark)
target_link_libraries(bench_wallet_scan PRIVATE test_paths)
add_test(NAME bench_wallet_scan COMMAND bench_wallet_scan --benchmark_repetitions=3
                                       --benchmark_enable_random_interleaving=true)
set_tests_properties(bench_wallet_scan PROPERTIES LABELS bench TIMEOUT 1800
  ENVIRONMENT "TAVREL_BENCH_CONCURRENCY=1;LSAN_OPTIONS=suppressions=${CMAKE_SOURCE_DIR}/tests/data/slow_hash/lsan.supp")
# The same with the pool at four threads: elapsed time against the processor time it costs.
add_test(NAME bench_wallet_scan_threads_4 COMMAND bench_wallet_scan --benchmark_repetitions=3
                                                 --benchmark_filter=bm_engine_scan)
set_tests_properties(bench_wallet_scan_threads_4 PROPERTIES LABELS bench TIMEOUT 1800
  ENVIRONMENT "TAVREL_BENCH_CONCURRENCY=4")
