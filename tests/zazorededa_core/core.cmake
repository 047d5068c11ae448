# The node core over real LMDB fake chains, on the chain-side clock (label functional).
include(${CMAKE_SOURCE_DIR}/tests/support/test_chain_builder.cmake)
tavrel_add_test(test_node_core
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/core_options_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/core_init_test.cpp
  LIBS zazorededa_core test_chain_builder lmdb::lmdb
  LABELS functional TIMEOUT 600
  ENV LSAN_OPTIONS=suppressions=${CMAKE_SOURCE_DIR}/tests/data/slow_hash/lsan.supp)
target_include_directories(test_node_core PRIVATE ${CMAKE_SOURCE_DIR}/tests/support
  ${CMAKE_SOURCE_DIR}/tests/blockchain_db)
