# Staking validation: the funded deposit check beside its RingCT verification, the staking
# context beside generating the genesis block.
add_executable(bench_staking ${CMAKE_CURRENT_LIST_DIR}/staking_bench.cpp)
target_link_libraries(bench_staking PRIVATE staking blockchain_db_lmdb ringct_sigs device zazorededa_basic
  benchmark::benchmark_main)
target_include_directories(bench_staking PRIVATE ${CMAKE_SOURCE_DIR}/tests ${CMAKE_SOURCE_DIR}/tests/staking)
add_test(NAME bench_staking COMMAND bench_staking)
set_tests_properties(bench_staking PROPERTIES LABELS bench TIMEOUT 600)
