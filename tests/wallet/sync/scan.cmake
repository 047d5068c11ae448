# Spent state, output scanning and transaction processing of the engine, over real signed
# transactions of a test chain; output keys, view tags and digests checked by a Python model.
include(${CMAKE_SOURCE_DIR}/tests/support/test_chain_builder.cmake)
tavrel_add_test(test_wallet_scan
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/scan_spent_test.cpp ${CMAKE_CURRENT_LIST_DIR}/scan_process_test.cpp
  LIBS wallet net test_chain_builder LABELS unit TIMEOUT 600)
# Output scanning derives in groups as wide as the kernel the processor probe picks.
tavrel_add_lowered_runs(test_wallet_scan COMMAND test_wallet_scan
  --gtest_filter=scan_chain.coinbases_become*:scan_chain.payments_to_subaddresses*:scan_chain.watch_only*)
# A block that fails midway taken back from its undo log, over the same kind of test chain.
tavrel_add_test(test_wallet_block_undo
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/block_undo_test.cpp
  LIBS wallet net test_chain_builder LABELS unit TIMEOUT 600)
# Password-key derivations per operation, counted by a stand-in for the slow hash: its own
# executable, exporting the stand-in so the libraries' calls reach it.
tavrel_add_test(test_wallet_password_key_count ALONE
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/../lifecycle/password_key_count_test.cpp
  LIBS wallet net test_chain_builder zurezudozaza_shell ${CMAKE_DL_LIBS} LABELS unit TIMEOUT 600)
target_link_options(test_wallet_password_key_count PRIVATE -rdynamic)
target_include_directories(test_wallet_password_key_count PRIVATE "${CMAKE_SOURCE_DIR}/tests")
# The derivation a scanned output's record holds, read for in every freed heap block: its
# own binary, as the freed-memory check replaces the global allocator.
tavrel_add_test(test_wallet_scan_record_wipe
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/scan_record_wipe_test.cpp
  LIBS wallet net test_freed_memory_check LABELS unit TIMEOUT 120)
target_include_directories(test_wallet_scan_record_wipe PRIVATE ${CMAKE_SOURCE_DIR}/tests/wallet/support)
