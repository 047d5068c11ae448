# The framed fields of offline alternative blocks read from the chain store file, and the
# transactions decoded from them.
tavrel_add_fuzz(offline_alt_payload_fuzz SOURCES ${CMAKE_CURRENT_LIST_DIR}/offline_alt_payload_fuzz.cpp
  LIBS zazorededa_core blockchain_db_lmdb lmdb::lmdb
  CORPUS ${CMAKE_CURRENT_LIST_DIR}/offline_alt_payload_corpus SECONDS 60)
