# Transaction proofs and the check of built transactions, on fresh signed spends over the
# spendable test chain (the node's copy of it), and the submission answers a chain cannot
# give, from the daemon stand-in.
tavrel_add_test(test_wallet_tx_submit
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/wallet/tx_proofs_test.cpp ${CMAKE_CURRENT_LIST_DIR}/wallet/tx_submit_test.cpp
  LIBS wallet net daemon_standin spend_chain_node
  LABELS functional TIMEOUT 1800
  ENV LSAN_OPTIONS=suppressions=${CMAKE_SOURCE_DIR}/tests/data/slow_hash/lsan.supp)
target_include_directories(test_wallet_tx_submit PRIVATE ${CMAKE_SOURCE_DIR}/tests/wallet
  ${CMAKE_SOURCE_DIR}/tests/blockchain_db ${CMAKE_SOURCE_DIR}/tests/support ${CMAKE_SOURCE_DIR}/tools)
add_dependencies(test_wallet_tx_submit tavrel-testnode make_spend_chain_fixture)
set_tests_properties(test_wallet_tx_submit PROPERTIES FIXTURES_REQUIRED spend_chain)
