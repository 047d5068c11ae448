# Bulletproof+ prove and verify beside the classic proofs, and batches against one by one.
add_executable(bench_range_proofs_plus ${CMAKE_CURRENT_LIST_DIR}/range_proofs_plus_bench.cpp)
target_link_libraries(bench_range_proofs_plus PRIVATE ringct sodium::sodium benchmark::benchmark)
add_test(NAME bench_range_proofs_plus COMMAND bench_range_proofs_plus)
set_tests_properties(bench_range_proofs_plus PROPERTIES LABELS bench TIMEOUT 1800)
