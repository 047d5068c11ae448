# Proofs: transaction proofs and keys, message signatures, spend and reserve proofs.
target_sources(wallet PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/tx_proofs.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tx_keys.cpp
  ${CMAKE_CURRENT_LIST_DIR}/message_signatures.cpp
  ${CMAKE_CURRENT_LIST_DIR}/spend_proofs.cpp
  ${CMAKE_CURRENT_LIST_DIR}/reserve_proofs.cpp)
