tavrel_add_fuzz(ringdb_record_fuzz SOURCES ${CMAKE_CURRENT_LIST_DIR}/ringdb_record_fuzz.cpp LIBS wallet
  CORPUS ${CMAKE_CURRENT_LIST_DIR}/ringdb_record_corpus SECONDS 60)
