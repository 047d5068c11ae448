# The builders of one transaction: the digit split and dust tables in-process, then a
# wallet of the spendable chain's miner building RingCT payments over rings from the real
# test node, sent, mined and checked by the independent reader and the signature models,
# their submission recorded or, when the node refuses it, leaving nothing behind,
# and pre-RingCT payments and the unmixable sweep on a chain of version 3 blocks the node
# mines itself.
tavrel_add_test(test_wallet_transfer_selected SOURCES ${CMAKE_CURRENT_LIST_DIR}/transfer_selected_test.cpp
  LIBS wallet net daemon_standin test_chain_builder spend_chain_node LABELS functional TIMEOUT 1500
  ENV LSAN_OPTIONS=suppressions=${CMAKE_SOURCE_DIR}/tests/data/slow_hash/lsan.supp)
target_include_directories(test_wallet_transfer_selected PRIVATE ${CMAKE_SOURCE_DIR}/tests/support
  ${CMAKE_SOURCE_DIR}/tools)
add_dependencies(test_wallet_transfer_selected tavrel-testnode make_spend_chain_fixture)
set_tests_properties(test_wallet_transfer_selected PROPERTIES FIXTURES_REQUIRED spend_chain)
