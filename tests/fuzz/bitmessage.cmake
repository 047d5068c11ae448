tavrel_add_fuzz(bitmessage_reply_fuzz SOURCES ${CMAKE_CURRENT_LIST_DIR}/bitmessage_reply_fuzz.cpp LIBS wallet
  CORPUS ${CMAKE_CURRENT_LIST_DIR}/bitmessage_reply_corpus SECONDS 60)
tavrel_add_fuzz(signer_config_fuzz SOURCES ${CMAKE_CURRENT_LIST_DIR}/signer_config_fuzz.cpp LIBS wallet
  CORPUS ${CMAKE_CURRENT_LIST_DIR}/signer_config_corpus SECONDS 60)
tavrel_add_fuzz(received_message_fuzz SOURCES ${CMAKE_CURRENT_LIST_DIR}/received_message_fuzz.cpp LIBS wallet net
  CORPUS ${CMAKE_CURRENT_LIST_DIR}/received_message_corpus SECONDS 60)
