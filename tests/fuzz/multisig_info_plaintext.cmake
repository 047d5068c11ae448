# The plaintext of a multisig info export (header, records, point checks).
tavrel_add_fuzz(multisig_info_plaintext_fuzz SOURCES ${CMAKE_CURRENT_LIST_DIR}/multisig_info_plaintext_fuzz.cpp
  LIBS wallet CORPUS ${CMAKE_CURRENT_LIST_DIR}/multisig_info_plaintext_corpus SECONDS 60)
