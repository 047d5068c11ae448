# Offline signing between a watch-only wallet that follows the real test node (on a copy
# of the spendable chain) and a signer that never talks to one: the unsigned and signed
# sets as the independent reader sees them, what is mined, the refusals of bad files.
tavrel_add_test(test_wallet_tx_sets
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/wallet/tx_sets_test.cpp
  LIBS wallet net spend_chain_node ledger_sim zurezudozaza_shell daemon_standin
  LABELS functional TIMEOUT 1500
  ENV LSAN_OPTIONS=suppressions=${CMAKE_SOURCE_DIR}/tests/data/slow_hash/lsan.supp)
target_include_directories(test_wallet_tx_sets PRIVATE ${CMAKE_SOURCE_DIR}/tests/wallet
  ${CMAKE_SOURCE_DIR}/tests/support ${CMAKE_SOURCE_DIR}/tools ${CMAKE_SOURCE_DIR}/tests)
add_dependencies(test_wallet_tx_sets tavrel-testnode make_spend_chain_fixture)
set_tests_properties(test_wallet_tx_sets PROPERTIES FIXTURES_REQUIRED spend_chain)
