# Popping blocks, alternative blocks, reorganisation, invalid blocks and listings.
target_sources(zazorededa_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/blockchain_pop.cpp
  ${CMAKE_CURRENT_LIST_DIR}/blockchain_alt_blocks.cpp
  ${CMAKE_CURRENT_LIST_DIR}/blockchain_reorg.cpp)
# The fork-native chain's branch switch.
target_sources(zazorededa_core PRIVATE ${CMAKE_CURRENT_LIST_DIR}/blockchain_branch_switch.cpp)
