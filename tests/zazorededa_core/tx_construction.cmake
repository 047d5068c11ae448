# Transaction construction over inputs prepared from the spendable test chain: its rules,
# and its transactions accepted by the test node, read by the independent reader and
# checked by the signature models, found by their recipients and passed by the deposit check.
include(${CMAKE_SOURCE_DIR}/tests/support/test_chain_builder.cmake)
tavrel_add_test(test_tx_construction
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tx_construction_test.cpp ${CMAKE_CURRENT_LIST_DIR}/tx_construction_chain_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/construction_support.cpp
  LIBS zazorededa_core staking blockchain_db_lmdb blockchain_db spend_chain_node device ringct_sigs
  LABELS functional TIMEOUT 1800
  ENV LSAN_OPTIONS=suppressions=${CMAKE_SOURCE_DIR}/tests/data/slow_hash/lsan.supp)
target_include_directories(test_tx_construction PRIVATE ${CMAKE_SOURCE_DIR}/tests/support
  ${CMAKE_SOURCE_DIR}/tests/blockchain_db)
add_dependencies(test_tx_construction tavrel-testnode make_spend_chain_fixture)
set_tests_properties(test_tx_construction PROPERTIES FIXTURES_REQUIRED spend_chain)
