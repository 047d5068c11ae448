# Multisig key-exchange message texts handed to the message reader.
tavrel_add_fuzz(kex_message_fuzz SOURCES ${CMAKE_CURRENT_LIST_DIR}/kex_message_fuzz.cpp
  LIBS multisig CORPUS ${CMAKE_CURRENT_LIST_DIR}/kex_message_corpus SECONDS 60)
