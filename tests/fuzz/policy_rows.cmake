# Values of the staking policy tables read from the chain store file.
tavrel_add_fuzz(policy_rows_fuzz SOURCES ${CMAKE_CURRENT_LIST_DIR}/policy_rows_fuzz.cpp
  LIBS blockchain_db_lmdb lmdb::lmdb
  CORPUS ${CMAKE_CURRENT_LIST_DIR}/policy_rows_corpus SECONDS 60)
