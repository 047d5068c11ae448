# Key operations, the fast hash and ChaCha beside the libsodium / OpenSSL operation of the same job.
add_executable(bench_crypto ${CMAKE_CURRENT_LIST_DIR}/crypto_bench.cpp)
target_link_libraries(bench_crypto PRIVATE crypto sodium::sodium OpenSSL::Crypto benchmark::benchmark_main)
add_test(NAME bench_crypto COMMAND bench_crypto)
set_tests_properties(bench_crypto PROPERTIES LABELS bench TIMEOUT 1800)
