# Multisig groups of separate engines against the real test node on a copy of the
# spendable chain: coinbases and an ordinary payment to 2/3, 3/5 and 2/2 groups, partial key
# images until the info exchange, then the model's key images and the store's balance; a
# spend signed in turn through the set file, taken and mined by the node and checked by the
# independent checker; the refusals below the threshold.
include(${CMAKE_SOURCE_DIR}/tests/support/spend_chain.cmake)
tavrel_add_spend_chain_test(test_wallet_multisig_node
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/multisig_node_test.cpp
  LIBS wallet net daemon_standin test_chain_builder spend_chain_node
  TIMEOUT 1500)
