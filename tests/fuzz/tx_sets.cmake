# Transaction-set texts (unsigned, signed, multisig) handed to the engine's readers, sealed under a fixed account's key;
# the seeds are the payload targets' bodies. The readers open the envelope with a key derived once; the whole-path
# target derives it for every input, as outside a view envelope scope.
tavrel_add_fuzz(tx_set_unsigned_text_fuzz SOURCES ${CMAKE_CURRENT_LIST_DIR}/tx_set_text_fuzz.cpp LIBS wallet net
  CORPUS ${CMAKE_CURRENT_LIST_DIR}/exchange_unsigned_set_corpus SECONDS 60)
tavrel_add_fuzz(tx_set_signed_text_fuzz SOURCES ${CMAKE_CURRENT_LIST_DIR}/tx_set_text_fuzz.cpp LIBS wallet net
  CORPUS ${CMAKE_CURRENT_LIST_DIR}/exchange_signed_set_corpus SECONDS 60)
target_compile_definitions(tx_set_signed_text_fuzz PRIVATE TX_SET_SIGNED=1)
tavrel_add_fuzz(tx_set_multisig_text_fuzz SOURCES ${CMAKE_CURRENT_LIST_DIR}/tx_set_text_fuzz.cpp LIBS wallet net
  CORPUS ${CMAKE_CURRENT_LIST_DIR}/exchange_multisig_set_corpus SECONDS 60)
target_compile_definitions(tx_set_multisig_text_fuzz PRIVATE TX_SET_MULTISIG=1)
tavrel_add_fuzz(tx_set_unsigned_whole_path_fuzz SOURCES ${CMAKE_CURRENT_LIST_DIR}/tx_set_text_fuzz.cpp LIBS wallet net
  CORPUS ${CMAKE_CURRENT_LIST_DIR}/exchange_unsigned_set_corpus SECONDS 60)
target_compile_definitions(tx_set_unsigned_whole_path_fuzz PRIVATE TX_SET_WHOLE_PATH=1)
