# Key exchange: the signed round messages, the account and its rounds.
target_sources(multisig PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/multisig_kex_msg.cpp
  ${CMAKE_CURRENT_LIST_DIR}/multisig_account.cpp
  ${CMAKE_CURRENT_LIST_DIR}/multisig_account_kex_impl.cpp)
target_link_libraries(multisig PUBLIC serialization)
