# The wallet's multisig set-up with separate engines and files, its state queries, and the
# multisig info exchange; groups checked against the multisig Python model. Alone: its own
# executable keeps the grouped batches of the folder as they are.
tavrel_add_test(test_wallet_multisig_setup
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/multisig_setup_test.cpp ${CMAKE_CURRENT_LIST_DIR}/multisig_state_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/multisig_info_test.cpp
  LIBS wallet net LABELS unit TIMEOUT 900 ALONE)
target_include_directories(test_wallet_multisig_setup PRIVATE ${CMAKE_SOURCE_DIR}/tests/support)
