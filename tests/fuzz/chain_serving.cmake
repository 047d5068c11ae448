# The transaction version read from blobs that peers and clients send.
tavrel_add_fuzz(tx_version_fuzz SOURCES tx_version_fuzz.cpp LIBS zazorededa_core
  CORPUS ${CMAKE_CURRENT_SOURCE_DIR}/tx_version_corpus SECONDS 60)
