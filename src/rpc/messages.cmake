# Request and response records of the daemon commands and the transaction-entry reader.
target_sources(rpc PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/core_rpc_server_error_codes.cpp
  ${CMAKE_CURRENT_LIST_DIR}/transaction_entry.cpp)
