# Multi-exponentiation beside the naive libsodium sum, with floors, and the classic range
# proofs: prove, verify, batches against one by one.
add_executable(bench_range_proofs ${CMAKE_CURRENT_LIST_DIR}/range_proofs_bench.cpp)
target_link_libraries(bench_range_proofs PRIVATE ringct sodium::sodium)
add_test(NAME bench_range_proofs COMMAND bench_range_proofs)
set_tests_properties(bench_range_proofs PROPERTIES LABELS bench TIMEOUT 1800)
