# Values of the chain store file read by the pool and alternative-block readers.
tavrel_add_fuzz(store_records_fuzz SOURCES ${CMAKE_CURRENT_LIST_DIR}/store_records_fuzz.cpp
  LIBS blockchain_db_lmdb blockchain_db lmdb::lmdb Boost::filesystem
  CORPUS ${CMAKE_CURRENT_LIST_DIR}/store_records_corpus SECONDS 60)
