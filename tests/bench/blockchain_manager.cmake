# The manager's difficulty window and long-term weight median: cached step beside a rebuild.
include(${CMAKE_SOURCE_DIR}/tests/support/test_chain_builder.cmake)
add_executable(bench_blockchain_manager ${CMAKE_CURRENT_LIST_DIR}/blockchain_manager_bench.cpp)
target_link_libraries(bench_blockchain_manager PRIVATE zazorededa_core test_chain_builder benchmark::benchmark_main)
target_include_directories(bench_blockchain_manager PRIVATE ${CMAKE_SOURCE_DIR}/tests/support
  ${CMAKE_SOURCE_DIR}/tests/zazorededa_core)
add_test(NAME bench_blockchain_manager COMMAND bench_blockchain_manager)
set_tests_properties(bench_blockchain_manager PROPERTIES LABELS bench TIMEOUT 600)
