# The blockchain manager over the chain store, one unit per concern.
target_sources(zazorededa_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/blockchain_state.cpp
  ${CMAKE_CURRENT_LIST_DIR}/blockchain_difficulty.cpp
  ${CMAKE_CURRENT_LIST_DIR}/blockchain_timestamps.cpp
  ${CMAKE_CURRENT_LIST_DIR}/blockchain_weights.cpp
  ${CMAKE_CURRENT_LIST_DIR}/blockchain_policy.cpp)
target_link_libraries(zazorededa_core PUBLIC blockchain_db_lmdb blockchain_db checkpoints hardforks Boost::thread)
