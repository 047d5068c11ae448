# The transfer and sweep planners end to end: a wallet whose coinbases are mined on top of
# a copy of the spendable chain pays another and sweeps through the real test node; a
# stale copy of its files double-spends, dust cannot pay its sweep, a sweep of 225 inputs
# is split by weight, and a wallet on the Ledger simulator pays with the device's fake and
# real modes. The planners' trace lines are checked against the transactions, the node's
# fee levels and the wallet's outputs, with small planned-only cases for the filters, fee
# gathering and fee carving.
include(${CMAKE_SOURCE_DIR}/tests/support/spend_chain.cmake)
tavrel_add_spend_chain_test(test_wallet_tx_planners
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tx_planners_test.cpp
  LIBS wallet net daemon_standin test_chain_builder spend_chain_node ledger_sim
  TIMEOUT 1800)
# Alone: a unit of its own leaves the folder's batches as they were.
set_source_files_properties(${CMAKE_CURRENT_LIST_DIR}/tx_planners_test.cpp PROPERTIES TAVREL_COMPILE_ALONE ON)
