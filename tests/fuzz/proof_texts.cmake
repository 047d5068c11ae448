# Message signature, spend proof and reserve proof texts handed to the engine's checks.
tavrel_add_fuzz(message_signature_text_fuzz SOURCES ${CMAKE_CURRENT_LIST_DIR}/message_signature_text_fuzz.cpp
  LIBS wallet net CORPUS ${CMAKE_CURRENT_LIST_DIR}/message_signature_text_corpus SECONDS 60)
tavrel_add_fuzz(spend_proof_text_fuzz SOURCES ${CMAKE_CURRENT_LIST_DIR}/spend_proof_text_fuzz.cpp
  LIBS wallet CORPUS ${CMAKE_CURRENT_LIST_DIR}/spend_proof_text_corpus SECONDS 60)
tavrel_add_fuzz(reserve_proof_text_fuzz SOURCES ${CMAKE_CURRENT_LIST_DIR}/reserve_proof_text_fuzz.cpp
  LIBS wallet CORPUS ${CMAKE_CURRENT_LIST_DIR}/reserve_proof_text_corpus SECONDS 60)
