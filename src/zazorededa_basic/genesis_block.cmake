# Block 0 of each network, from its configured miner transaction and nonce.
target_sources(zazorededa_basic PRIVATE ${CMAKE_CURRENT_LIST_DIR}/genesis_block.cpp)
