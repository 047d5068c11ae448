# The engine's multisig flows: its state, set-up rounds, info exchange, transaction sets and
# co-signing, and the rescan with imported partial key images.
target_sources(wallet PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/multisig_state.cpp
  ${CMAKE_CURRENT_LIST_DIR}/multisig_setup.cpp
  ${CMAKE_CURRENT_LIST_DIR}/multisig_info.cpp
  ${CMAKE_CURRENT_LIST_DIR}/multisig_tx_sets.cpp
  ${CMAKE_CURRENT_LIST_DIR}/multisig_rescan.cpp)
