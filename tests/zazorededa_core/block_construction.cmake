# The coinbase of a new block, the proof-of-work hash entry points and the genesis block.
# The case without memory for a RandomX cache runs only in its entry below.
tavrel_add_test(test_block_construction
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/coinbase_test.cpp ${CMAKE_CURRENT_LIST_DIR}/pow_hash_test.cpp
  LIBS zazorededa_core TIMEOUT 600 FILTER -pow_hash.randomx_without_memory_meets_no_difficulty
  ENV LSAN_OPTIONS=suppressions=${CMAKE_SOURCE_DIR}/tests/data/slow_hash/lsan.supp)
target_include_directories(test_block_construction PRIVATE ${CMAKE_SOURCE_DIR}/tests/support ${CMAKE_SOURCE_DIR}/tests/crypto)
# The RandomX hash without memory for its cache, with allocations capped.
add_test(NAME test_block_construction_rx_no_memory COMMAND test_block_construction
  --gtest_filter=pow_hash.randomx_without_memory_meets_no_difficulty)
set_tests_properties(test_block_construction_rx_no_memory PROPERTIES LABELS unit TIMEOUT 300
  ENVIRONMENT "ASAN_OPTIONS=detect_leaks=0:allocator_may_return_null=1:max_allocation_size_mb=64")
