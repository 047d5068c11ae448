# Portable storage: JSON parse and write beside RapidJSON over several shapes, binary load beside store.
add_executable(bench_portable_storage ${CMAKE_CURRENT_LIST_DIR}/portable_storage_bench.cpp)
target_link_libraries(bench_portable_storage PRIVATE orvik common benchmark::benchmark)
add_test(NAME bench_portable_storage COMMAND bench_portable_storage)
set_tests_properties(bench_portable_storage PROPERTIES LABELS bench TIMEOUT 600)
