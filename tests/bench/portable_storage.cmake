# Portable storage: JSON parse and write beside RapidJSON over several shapes, binary load beside store.
add_executable(bench_portable_storage ${CMAKE_CURRENT_LIST_DIR}/portable_storage_bench.cpp)
target_link_libraries(bench_portable_storage PRIVATE orvik common benchmark::benchmark)
# Repetitions of project and anchor in random interleaving; the ratio lines take each side's least.
add_test(NAME bench_portable_storage COMMAND bench_portable_storage --benchmark_enable_random_interleaving=true
  --benchmark_repetitions=5 --benchmark_min_time=0.2)
set_tests_properties(bench_portable_storage PROPERTIES LABELS bench TIMEOUT 600)
