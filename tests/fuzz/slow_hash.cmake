# Readers of the AES library's message and key-blob formats.
tavrel_add_fuzz(fuzz_aes_message SOURCES ${CMAKE_CURRENT_LIST_DIR}/aes_message_fuzz.cpp LIBS crypto
  CORPUS ${CMAKE_CURRENT_LIST_DIR}/aes_message_corpus SECONDS 30)
