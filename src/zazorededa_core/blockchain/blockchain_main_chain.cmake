# The manager's road of a new block to the main chain: a new chain's genesis, the block
# checks, its transactions, reward and storing, and checkpoint enforcement.
target_sources(zazorededa_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/blockchain_genesis.cpp
  ${CMAKE_CURRENT_LIST_DIR}/blockchain_main_chain.cpp
  ${CMAKE_CURRENT_LIST_DIR}/blockchain_block_txs.cpp
  ${CMAKE_CURRENT_LIST_DIR}/blockchain_checkpoints.cpp)
# Fork-native blocks reach the store through the staking policy's chain writer.
target_link_libraries(zazorededa_core PUBLIC staking)
