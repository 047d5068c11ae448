tavrel_add_fuzz(wallet_description_fuzz SOURCES ${CMAKE_CURRENT_LIST_DIR}/wallet_description_fuzz.cpp LIBS wallet
  CORPUS ${CMAKE_CURRENT_LIST_DIR}/wallet_description_corpus SECONDS 60)
