# Storing blocks: one batch for many blocks beside one write transaction per block.
include(${CMAKE_SOURCE_DIR}/tests/support/test_chain_builder.cmake)
add_executable(bench_chain_store ${CMAKE_CURRENT_LIST_DIR}/chain_store_bench.cpp)
target_link_libraries(bench_chain_store PRIVATE test_chain_builder blockchain_db_lmdb blockchain_db benchmark::benchmark_main)
add_test(NAME bench_chain_store COMMAND bench_chain_store)
set_tests_properties(bench_chain_store PROPERTIES LABELS bench TIMEOUT 600)
