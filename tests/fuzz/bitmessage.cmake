tavrel_add_fuzz(bitmessage_reply_fuzz SOURCES ${CMAKE_CURRENT_LIST_DIR}/bitmessage_reply_fuzz.cpp LIBS wallet
  CORPUS ${CMAKE_CURRENT_LIST_DIR}/bitmessage_reply_corpus SECONDS 60)
