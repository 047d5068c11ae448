tavrel_add_fuzz(seed_words_fuzz SOURCES ${CMAKE_CURRENT_LIST_DIR}/seed_words_fuzz.cpp LIBS mnemonics
  CORPUS ${CMAKE_CURRENT_LIST_DIR}/seed_words_corpus SECONDS 60)
tavrel_add_fuzz(address_text_fuzz SOURCES ${CMAKE_CURRENT_LIST_DIR}/address_text_fuzz.cpp LIBS zazorededa_basic
  CORPUS ${CMAKE_CURRENT_LIST_DIR}/address_text_corpus SECONDS 60)
