tavrel_add_fuzz(rct_ops_fuzz SOURCES ${CMAKE_CURRENT_LIST_DIR}/rct_ops_fuzz.cpp LIBS ringct
  CORPUS ${CMAKE_CURRENT_LIST_DIR}/rct_ops_corpus SECONDS 60)
