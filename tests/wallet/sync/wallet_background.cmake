# Background synchronisation and the hash chain around the cache, with the files read back
# by the independent scripts.
tavrel_add_test(test_wallet_background
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/engine_background_test.cpp ${CMAKE_CURRENT_LIST_DIR}/engine_cache_chain_test.cpp
  LIBS wallet net LABELS functional TIMEOUT 1200)
