# The planner's transaction record and its two companion steps.
tavrel_add_test(test_wallet_tx_accumulator
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tx_accumulator_test.cpp
  LIBS wallet LABELS unit TIMEOUT 300)
target_include_directories(test_wallet_tx_accumulator PRIVATE ${CMAKE_SOURCE_DIR}/tests/support)
