# Import data of other multisig signers applied while a signer's engine scans real signed
# transactions of a test chain; full key images checked by the multisig Python model.
# The allocator check reads every freed block: the dropped nonces must be wiped.
include(${CMAKE_SOURCE_DIR}/tests/support/test_chain_builder.cmake)
tavrel_add_test(test_wallet_multisig_rescan
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/multisig_rescan_test.cpp
  LIBS wallet net test_chain_builder test_freed_memory_check LABELS unit)
