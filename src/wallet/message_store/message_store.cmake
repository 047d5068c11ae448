# The multisig message store the engine owns (its records, options and encrypted file,
# its signers and messages) and the transporter that links it to the Bitmessage service.
target_sources(wallet PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/message_store.cpp
  ${CMAKE_CURRENT_LIST_DIR}/message_store_file.cpp
  ${CMAKE_CURRENT_LIST_DIR}/message_store_exchange.cpp
  ${CMAKE_CURRENT_LIST_DIR}/message_store_messages.cpp
  ${CMAKE_CURRENT_LIST_DIR}/message_store_next_step.cpp
  ${CMAKE_CURRENT_LIST_DIR}/message_store_signers.cpp
  ${CMAKE_CURRENT_LIST_DIR}/message_transporter.cpp)
