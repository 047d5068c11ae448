tavrel_add_fuzz(light_wallet_reply_fuzz SOURCES ${CMAKE_CURRENT_LIST_DIR}/light_wallet_reply_fuzz.cpp LIBS wallet
  CORPUS ${CMAKE_CURRENT_LIST_DIR}/light_wallet_reply_corpus SECONDS 60)
