# Incoming block batches, their clean-up and the pruning control of the manager.
target_sources(zazorededa_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/blockchain_batches.cpp
  ${CMAKE_CURRENT_LIST_DIR}/blockchain_pruning.cpp)
