# Spent state, output scanning and transaction processing of the engine, over real signed
# transactions of a test chain; output keys, view tags and digests checked by a Python model.
include(${CMAKE_SOURCE_DIR}/tests/support/test_chain_builder.cmake)
tavrel_add_test(test_wallet_scan
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/scan_spent_test.cpp ${CMAKE_CURRENT_LIST_DIR}/scan_process_test.cpp
  LIBS wallet net test_chain_builder LABELS unit TIMEOUT 600)
# A block that fails midway taken back from its undo log, over the same kind of test chain.
tavrel_add_test(test_wallet_block_undo
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/block_undo_test.cpp
  LIBS wallet net test_chain_builder LABELS unit TIMEOUT 600)
