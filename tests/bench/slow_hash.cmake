# Slow hash per variant and AES path, CryptonightR code generation, key derivation, beside
# the dependent reads and writes its main loop cannot do without.
add_executable(bench_slow_hash ${CMAKE_CURRENT_LIST_DIR}/slow_hash_bench.cpp)
target_link_libraries(bench_slow_hash PRIVATE crypto benchmark::benchmark)
add_test(NAME bench_slow_hash COMMAND bench_slow_hash)
set_tests_properties(bench_slow_hash PROPERTIES LABELS bench TIMEOUT 1800)
