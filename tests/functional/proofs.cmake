# Message signatures, transaction keys and the proofs made from them, on fresh transactions
# submitted to the test node over its copy of the spendable chain, checked against the
# independent Python model.
tavrel_add_test(test_wallet_proofs
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/wallet/proofs_test.cpp
  LIBS wallet net daemon_standin spend_chain_node ledger_sim
  LABELS functional TIMEOUT 1800
  ENV LSAN_OPTIONS=suppressions=${CMAKE_SOURCE_DIR}/tests/data/slow_hash/lsan.supp)
target_include_directories(test_wallet_proofs PRIVATE ${CMAKE_SOURCE_DIR}/tests/wallet
  ${CMAKE_SOURCE_DIR}/tests/blockchain_db ${CMAKE_SOURCE_DIR}/tests/support ${CMAKE_SOURCE_DIR}/tools)
add_dependencies(test_wallet_proofs tavrel-testnode make_spend_chain_fixture)
set_tests_properties(test_wallet_proofs PROPERTIES FIXTURES_REQUIRED spend_chain)
