# Key operations, the fast hash and ChaCha beside the libsodium / OpenSSL operation of the same job,
# and the batched subgroup check beside the one-at-a-time one.
add_executable(bench_crypto ${CMAKE_CURRENT_LIST_DIR}/crypto_bench.cpp)
target_link_libraries(bench_crypto PRIVATE crypto ringct sodium::sodium OpenSSL::Crypto benchmark::benchmark)
# Ours and the anchor are compared as a ratio: interleaved repetitions keep a change of load
# on the machine from landing on one side only.
add_test(NAME bench_crypto COMMAND bench_crypto --benchmark_repetitions=5 --benchmark_enable_random_interleaving=true
                                  --benchmark_report_aggregates_only=true)
set_tests_properties(bench_crypto PROPERTIES LABELS bench TIMEOUT 1800)
