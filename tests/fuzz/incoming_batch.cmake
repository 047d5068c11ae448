# Incoming block batches from peers, prepared over a real store and cleaned up.
include(${CMAKE_SOURCE_DIR}/tests/support/test_chain_builder.cmake)
tavrel_add_fuzz(incoming_batch_fuzz SOURCES incoming_batch_fuzz.cpp
  LIBS test_chain_builder zazorededa_core blockchain_db_lmdb blockchain_db hardforks lmdb::lmdb
  CORPUS ${CMAKE_CURRENT_SOURCE_DIR}/incoming_batch_corpus SECONDS 60)
target_include_directories(incoming_batch_fuzz PRIVATE ${CMAKE_SOURCE_DIR}/tests/support
  ${CMAKE_SOURCE_DIR}/tests/blockchain_db ${CMAKE_SOURCE_DIR}/tests/zazorededa_core)
