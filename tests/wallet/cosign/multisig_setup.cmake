# The wallet's multisig set-up with separate engines and files, its state queries, and the
# multisig info exchange; groups checked against the multisig Python model. Alone: its own
# executable keeps the grouped batches of the folder as they are. The set-up killed with
# SIGKILL while it writes is an entry of its own under the crash label (TAVREL_CRASH_ROUNDS
# kills, 8 by default).
tavrel_add_test(test_wallet_multisig_setup
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/multisig_setup_test.cpp ${CMAKE_CURRENT_LIST_DIR}/multisig_state_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/multisig_info_test.cpp ${CMAKE_CURRENT_LIST_DIR}/multisig_round_kill_test.cpp
  LIBS wallet net ${CMAKE_DL_LIBS} LABELS unit TIMEOUT 900 ALONE
  ENV "GTEST_FILTER=-multisig_setup_crash.*:multisig_round_kill.*")
target_include_directories(test_wallet_multisig_setup PRIVATE ${CMAKE_SOURCE_DIR}/tests/support)
add_test(NAME test_wallet_multisig_setup_crash COMMAND test_wallet_multisig_setup
  "--gtest_filter=multisig_setup_crash.*")
set_tests_properties(test_wallet_multisig_setup_crash PROPERTIES LABELS crash TIMEOUT 900)
# Two kills of it in the default set.
add_test(NAME test_wallet_multisig_setup_crash_short COMMAND test_wallet_multisig_setup
  "--gtest_filter=multisig_setup_crash.*")
set_tests_properties(test_wallet_multisig_setup_crash_short PROPERTIES LABELS unit TIMEOUT 900
  ENVIRONMENT "TAVREL_CRASH_ROUNDS=2")
# A round killed before each of its file steps (the fsync fault shim counts them): 2/3 and
# 3/3 at every round under the crash label, 2/3 at its first round in the default set.
add_test(NAME test_wallet_multisig_round_kill COMMAND test_wallet_multisig_setup
  "--gtest_filter=multisig_round_kill.*")
set_tests_properties(test_wallet_multisig_round_kill PROPERTIES LABELS crash TIMEOUT 1800
  ENVIRONMENT "TAVREL_ROUND_KILL_ALL=1;LD_PRELOAD=$<TARGET_FILE:test_fsync_fault_shim>")
add_test(NAME test_wallet_multisig_round_kill_short COMMAND test_wallet_multisig_setup
  "--gtest_filter=multisig_round_kill.*")
set_tests_properties(test_wallet_multisig_round_kill_short PROPERTIES LABELS unit TIMEOUT 900
  ENVIRONMENT "LD_PRELOAD=$<TARGET_FILE:test_fsync_fault_shim>")
foreach(_round_kill_test test_wallet_multisig_round_kill test_wallet_multisig_round_kill_short)
  set_property(TEST ${_round_kill_test} APPEND PROPERTY ENVIRONMENT_MODIFICATION
    "ASAN_OPTIONS=string_append::verify_asan_link_order=0")
endforeach()
add_dependencies(test_wallet_multisig_setup test_fsync_fault_shim)
# Multisig spending: the proposer's transaction, the set file and co-signing between engines
# with their own files; finished transactions checked by our verifier and the Python checker.
tavrel_add_test(test_wallet_multisig_signing
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/multisig_signing_test.cpp
  LIBS wallet net daemon_standin LABELS unit TIMEOUT 900 ALONE)
target_include_directories(test_wallet_multisig_signing PRIVATE ${CMAKE_SOURCE_DIR}/tests/support
  ${CMAKE_SOURCE_DIR}/tests/ringct)
