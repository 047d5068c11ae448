tavrel_add_fuzz(wallet_cache_record_fuzz SOURCES ${CMAKE_CURRENT_LIST_DIR}/wallet_cache_record_fuzz.cpp LIBS wallet
  CORPUS ${CMAKE_CURRENT_LIST_DIR}/wallet_cache_record_corpus SECONDS 60)
tavrel_add_fuzz(multisig_records_fuzz SOURCES ${CMAKE_CURRENT_LIST_DIR}/multisig_records_fuzz.cpp LIBS wallet
  CORPUS ${CMAKE_CURRENT_LIST_DIR}/multisig_records_corpus SECONDS 60)
