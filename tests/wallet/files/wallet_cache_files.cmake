# Wallet cache files read back by the independent Python reader (pycryptodome, python3-nacl).
tavrel_add_test(test_functional_wallet_cache_reader SOURCES ${CMAKE_CURRENT_LIST_DIR}/cache_file_reader_test.cpp
  LIBS wallet LABELS functional TIMEOUT 300)
# Alone: a unit of its own leaves the folder's batches as they were.
set_source_files_properties(${CMAKE_CURRENT_LIST_DIR}/cache_file_reader_test.cpp PROPERTIES TAVREL_COMPILE_ALONE ON)
