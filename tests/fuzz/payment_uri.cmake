tavrel_add_fuzz(payment_uri_fuzz SOURCES ${CMAKE_CURRENT_LIST_DIR}/payment_uri_fuzz.cpp LIBS wallet net
  CORPUS ${CMAKE_CURRENT_LIST_DIR}/payment_uri_corpus SECONDS 60)
