tavrel_add_fuzz(crypto_base58_fuzz SOURCES ${CMAKE_CURRENT_LIST_DIR}/crypto_base58_fuzz.cpp LIBS common crypto
  CORPUS ${CMAKE_CURRENT_LIST_DIR}/crypto_base58_corpus SECONDS 60)
tavrel_add_fuzz(crypto_point_fuzz SOURCES ${CMAKE_CURRENT_LIST_DIR}/crypto_point_fuzz.cpp LIBS crypto
  CORPUS ${CMAKE_CURRENT_LIST_DIR}/crypto_point_corpus SECONDS 60)
