# The manager's queries that serve chain data to peers, wallets and miners.
target_sources(zazorededa_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/blockchain_lookups.cpp
  ${CMAKE_CURRENT_LIST_DIR}/blockchain_tx_queries.cpp
  ${CMAKE_CURRENT_LIST_DIR}/blockchain_sync_queries.cpp
  ${CMAKE_CURRENT_LIST_DIR}/blockchain_outputs.cpp
  ${CMAKE_CURRENT_LIST_DIR}/blockchain_miner_data.cpp)
target_link_libraries(zazorededa_core PUBLIC rpc)
