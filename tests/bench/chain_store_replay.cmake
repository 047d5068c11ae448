# The store's batch path beside a replay of its own LMDB calls straight on LMDB.
set(lmdb_recorded_calls
  mdb_env_create mdb_env_open mdb_env_set_mapsize mdb_env_set_maxdbs mdb_env_set_maxreaders
  mdb_env_set_flags mdb_env_sync mdb_env_close mdb_env_info mdb_env_stat mdb_txn_begin mdb_txn_commit
  mdb_txn_abort mdb_txn_reset mdb_txn_renew mdb_dbi_open mdb_set_compare mdb_set_dupsort mdb_stat
  mdb_get mdb_put mdb_del mdb_cursor_open mdb_cursor_close mdb_cursor_renew mdb_cursor_get
  mdb_cursor_put mdb_cursor_del mdb_cursor_count mdb_drop)
list(TRANSFORM lmdb_recorded_calls PREPEND "LINKER:--wrap=" OUTPUT_VARIABLE lmdb_wrap_options)
add_executable(bench_chain_store_replay ${CMAKE_CURRENT_LIST_DIR}/chain_store_replay_bench.cpp)
target_link_libraries(bench_chain_store_replay PRIVATE chain_store_bench_chain blockchain_db_lmdb blockchain_db benchmark::benchmark)
target_link_options(bench_chain_store_replay PRIVATE ${lmdb_wrap_options})
add_test(NAME bench_chain_store_replay COMMAND bench_chain_store_replay)
set_tests_properties(bench_chain_store_replay PROPERTIES LABELS bench TIMEOUT 600)
