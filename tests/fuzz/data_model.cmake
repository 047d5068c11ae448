# Readers of transaction and block blobs from daemons and files.
tavrel_add_fuzz(data_model_fuzz SOURCES data_model_fuzz.cpp LIBS zazorededa_basic
  CORPUS ${CMAKE_CURRENT_SOURCE_DIR}/data_model_corpus SECONDS 60)
