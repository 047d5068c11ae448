tavrel_add_fuzz(keys_document_fuzz SOURCES ${CMAKE_CURRENT_LIST_DIR}/keys_document_fuzz.cpp LIBS wallet
  CORPUS ${CMAKE_CURRENT_LIST_DIR}/keys_document_corpus SECONDS 60)
