tavrel_add_fuzz(dns_records_fuzz SOURCES ${CMAKE_CURRENT_LIST_DIR}/dns_records_fuzz.cpp LIBS common
  CORPUS ${CMAKE_CURRENT_LIST_DIR}/dns_records_corpus SECONDS 60)
