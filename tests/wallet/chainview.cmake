# The chain view: sparse history, fork table, export and import, and undoing blocks over
# records put in directly.
tavrel_add_test(test_wallet_chain_records
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/chain_records_test.cpp
  LIBS wallet net LABELS unit TIMEOUT 300)
