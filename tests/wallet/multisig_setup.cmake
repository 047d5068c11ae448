# The wallet's multisig set-up with separate engines and files, its state queries, and the
# multisig info exchange; groups checked against the multisig Python model. Alone: its own
# executable keeps the grouped batches of the folder as they are.
tavrel_add_test(test_wallet_multisig_setup
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/multisig_setup_test.cpp ${CMAKE_CURRENT_LIST_DIR}/multisig_state_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/multisig_info_test.cpp
  LIBS wallet net LABELS unit TIMEOUT 900 ALONE)
target_include_directories(test_wallet_multisig_setup PRIVATE ${CMAKE_SOURCE_DIR}/tests/support)
# Multisig spending: the proposer's transaction, the set file and co-signing between engines
# with their own files; finished transactions checked by our verifier and the Python checker.
tavrel_add_test(test_wallet_multisig_signing
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/multisig_signing_test.cpp
  LIBS wallet net daemon_standin LABELS unit TIMEOUT 900 ALONE)
target_include_directories(test_wallet_multisig_signing PRIVATE ${CMAKE_SOURCE_DIR}/tests/support
  ${CMAKE_SOURCE_DIR}/tests/ringct)
