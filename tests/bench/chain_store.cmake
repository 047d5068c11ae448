# Storing blocks: one batch for many blocks beside one write transaction per block.
include(${CMAKE_SOURCE_DIR}/tests/support/test_chain_builder.cmake)
# The blocks and folders both chain store benches use.
add_library(chain_store_bench_chain STATIC ${CMAKE_CURRENT_LIST_DIR}/chain_store_bench_chain.cpp)
target_include_directories(chain_store_bench_chain PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(chain_store_bench_chain PUBLIC test_chain_builder blockchain_db)
add_executable(bench_chain_store ${CMAKE_CURRENT_LIST_DIR}/chain_store_bench.cpp)
target_link_libraries(bench_chain_store PRIVATE chain_store_bench_chain blockchain_db_lmdb blockchain_db benchmark::benchmark_main)
add_test(NAME bench_chain_store COMMAND bench_chain_store)
set_tests_properties(bench_chain_store PROPERTIES LABELS bench TIMEOUT 600)
