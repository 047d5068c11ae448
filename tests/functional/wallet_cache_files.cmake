# Wallet cache files read back by the independent Python reader (pycryptodome, python3-nacl).
tavrel_add_test(test_functional_wallet_cache_reader SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/wallet/cache_file_reader_test.cpp
  LIBS wallet LABELS functional TIMEOUT 300)
