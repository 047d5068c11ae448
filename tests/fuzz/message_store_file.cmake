tavrel_add_fuzz(message_store_file_fuzz SOURCES ${CMAKE_CURRENT_LIST_DIR}/message_store_file_fuzz.cpp LIBS wallet
  CORPUS ${CMAKE_CURRENT_LIST_DIR}/message_store_file_corpus SECONDS 60)
