# The miner's files: extra messages, the index file, processor times, power-supply entries.
tavrel_add_fuzz(miner_files_fuzz SOURCES miner_files_fuzz.cpp LIBS zazorededa_basic
  CORPUS ${CMAKE_CURRENT_SOURCE_DIR}/miner_files_corpus SECONDS 60)
