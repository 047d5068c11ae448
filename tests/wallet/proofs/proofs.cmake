# Message signatures, transaction keys and the proofs made from them, on fresh transactions
# submitted to the test node over its copy of the spendable chain, checked against the
# independent Python model.
include(${CMAKE_SOURCE_DIR}/tests/support/spend_chain.cmake)
tavrel_add_spend_chain_test(test_wallet_proofs
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/proofs_test.cpp
  LIBS wallet net daemon_standin spend_chain_node ledger_sim
  TIMEOUT 1800 INCLUDES ${CMAKE_SOURCE_DIR}/tests/blockchain_db)
# Alone: a unit of its own leaves the folder's batches as they were.
set_source_files_properties(${CMAKE_CURRENT_LIST_DIR}/proofs_test.cpp PROPERTIES TAVREL_COMPILE_ALONE ON)
