# The manager's miner transaction checks, block templates, block and transaction
# retrieval and the answers to peers' object requests.
target_sources(zazorededa_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/blockchain_miner_tx.cpp
  ${CMAKE_CURRENT_LIST_DIR}/blockchain_templates.cpp
  ${CMAKE_CURRENT_LIST_DIR}/blockchain_retrieval.cpp
  ${CMAKE_CURRENT_LIST_DIR}/blockchain_serving.cpp)
