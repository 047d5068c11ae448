# Exchange-file payloads: exported outputs, reserve proofs and transaction sets.
tavrel_add_test(test_exchange_records
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/exchange_records_test.cpp
  LIBS wallet)
