# The coinbase of a new block, the proof-of-work hash entry points and the genesis block.
tavrel_add_test(test_block_construction
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/coinbase_test.cpp ${CMAKE_CURRENT_LIST_DIR}/pow_hash_test.cpp
  LIBS zazorededa_core TIMEOUT 600
  ENV LSAN_OPTIONS=suppressions=${CMAKE_SOURCE_DIR}/tests/data/slow_hash/lsan.supp)
target_include_directories(test_block_construction PRIVATE ${CMAKE_SOURCE_DIR}/tests/support ${CMAKE_SOURCE_DIR}/tests/crypto)
