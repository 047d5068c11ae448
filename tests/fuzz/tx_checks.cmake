# The chain-free transaction checks on transactions from peers.
tavrel_add_fuzz(tx_checks_fuzz SOURCES tx_checks_fuzz.cpp LIBS zazorededa_core
  CORPUS ${CMAKE_CURRENT_SOURCE_DIR}/data_model_corpus SECONDS 60)
