# The sweep planner's fee settling and the fee of a built transaction, in-process.
tavrel_add_test(test_wallet_tx_planner_fees
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tx_planner_fees_test.cpp
  LIBS wallet LABELS unit TIMEOUT 300)
