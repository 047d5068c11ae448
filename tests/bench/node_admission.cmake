# A node's admission of a 2-in/2-out transaction beside the RingCT verifiers of its range
# proof and ring signatures, by turns, closing with their ratio.
include(${CMAKE_SOURCE_DIR}/tests/support/test_chain_builder.cmake)
add_executable(bench_node_admission ${CMAKE_CURRENT_LIST_DIR}/node_admission_bench.cpp)
target_link_libraries(bench_node_admission PRIVATE zazorededa_core blockchain_db_lmdb blockchain_db hardforks
  test_chain_builder test_paths lmdb::lmdb Boost::filesystem Boost::program_options benchmark::benchmark)
target_include_directories(bench_node_admission PRIVATE ${CMAKE_SOURCE_DIR}/tests/support
  ${CMAKE_SOURCE_DIR}/tests/blockchain_db ${CMAKE_SOURCE_DIR}/tests/zazorededa_core)
add_test(NAME bench_node_admission COMMAND bench_node_admission)
set_tests_properties(bench_node_admission PROPERTIES LABELS bench TIMEOUT 600)
