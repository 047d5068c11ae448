# Transaction proofs and the check of built transactions, on fresh signed spends over the
# spendable test chain (the node's copy of it), and the submission answers a chain cannot
# give, from the daemon stand-in.
include(${CMAKE_SOURCE_DIR}/tests/support/spend_chain.cmake)
tavrel_add_spend_chain_test(test_wallet_tx_submit
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/../proofs/tx_proofs_test.cpp ${CMAKE_CURRENT_LIST_DIR}/tx_submit_test.cpp
  LIBS wallet net daemon_standin spend_chain_node
  TIMEOUT 1800
  INCLUDES ${CMAKE_SOURCE_DIR}/tests/blockchain_db)
# Alone: a unit of its own leaves the folder's batches as they were.
set_source_files_properties(${CMAKE_CURRENT_LIST_DIR}/../proofs/tx_proofs_test.cpp ${CMAKE_CURRENT_LIST_DIR}/tx_submit_test.cpp PROPERTIES TAVREL_COMPILE_ALONE ON)
