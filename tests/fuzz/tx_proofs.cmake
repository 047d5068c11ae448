# Transaction proof texts handed to the engine's proof check.
tavrel_add_fuzz(tx_proof_text_fuzz SOURCES ${CMAKE_CURRENT_LIST_DIR}/tx_proof_text_fuzz.cpp LIBS wallet net
  CORPUS ${CMAKE_CURRENT_LIST_DIR}/tx_proof_text_corpus SECONDS 60)
