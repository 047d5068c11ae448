# The pool: an admission answered from the input-check cache beside a first admission,
# and a block template filled from 5,000 transactions beside sorting their fee rates.
include(${CMAKE_SOURCE_DIR}/tests/support/test_chain_builder.cmake)
add_executable(bench_tx_pool ${CMAKE_CURRENT_LIST_DIR}/tx_pool_bench.cpp)
target_link_libraries(bench_tx_pool PRIVATE zazorededa_core blockchain_db_lmdb blockchain_db hardforks
  test_chain_builder lmdb::lmdb Boost::filesystem benchmark::benchmark_main)
target_include_directories(bench_tx_pool PRIVATE ${CMAKE_SOURCE_DIR}/tests/support
  ${CMAKE_SOURCE_DIR}/tests/blockchain_db ${CMAKE_SOURCE_DIR}/tests/zazorededa_core)
target_link_libraries(bench_tx_pool PRIVATE test_paths)
add_test(NAME bench_tx_pool COMMAND bench_tx_pool)
set_tests_properties(bench_tx_pool PROPERTIES LABELS bench TIMEOUT 600
  ENVIRONMENT "LSAN_OPTIONS=suppressions=${CMAKE_SOURCE_DIR}/tests/data/slow_hash/lsan.supp")
