# Daemon records: request keys and types from outside readers, replies from typed trees.
target_sources(test_rpc PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/requests_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/replies_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/fields_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/fuzz_seeds_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/transaction_entry_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/error_codes_test.cpp)
target_include_directories(test_rpc PRIVATE ${CMAKE_SOURCE_DIR}/tests/support)
