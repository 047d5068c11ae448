# The multisig message store: options, records, the encrypted file and the engine's use
# of it (files read back by the independent reader script).
tavrel_add_test(test_message_store
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/message_store_test.cpp
  LIBS wallet net LABELS unit TIMEOUT 300)
target_include_directories(test_message_store PRIVATE ${CMAKE_SOURCE_DIR}/tests)
# The engine's use of the store, with the files read and written by the independent script.
tavrel_add_test(test_wallet_message_store
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/engine_message_store_test.cpp
  LIBS wallet net LABELS functional TIMEOUT 600)
target_include_directories(test_wallet_message_store PRIVATE ${CMAKE_SOURCE_DIR}/tests)
