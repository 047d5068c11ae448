# Incoming block batches, their clean-up and the pruning control, over real stores and
# a real pool; run with the process concurrency limit at 1 and at 4.
include(${CMAKE_SOURCE_DIR}/tests/support/test_chain_builder.cmake)
# RandomX epochs of 8 blocks with a lag of 2 put a seed block inside a short batch; the
# main RandomX seed lives for the whole process.
set(_batch_env "SEEDHASH_EPOCH_BLOCKS=8;SEEDHASH_EPOCH_LAG=2;LSAN_OPTIONS=suppressions=${CMAKE_SOURCE_DIR}/tests/data/slow_hash/lsan.supp")
tavrel_add_test(test_chain_batches
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/chain_batch_prepare_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/chain_batch_cleanup_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/chain_batch_pruning_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/chain_batch_flow_test.cpp
  LIBS test_chain_builder zazorededa_core blockchain_db_lmdb blockchain_db hardforks lmdb::lmdb
  LABELS functional TIMEOUT 900
  ENV TAVREL_TEST_CONCURRENCY=1 ${_batch_env})
target_include_directories(test_chain_batches PRIVATE ${CMAKE_SOURCE_DIR}/tests/support
  ${CMAKE_SOURCE_DIR}/tests/blockchain_db)
add_test(NAME test_chain_batches_threads_4 COMMAND test_chain_batches)
set_tests_properties(test_chain_batches_threads_4 PROPERTIES LABELS functional TIMEOUT 900
  ENVIRONMENT "TAVREL_TEST_CONCURRENCY=4;${_batch_env}")

# A peer's block answer over blocks of 52 MiB (about 160 MB of store and 1.3 GB of memory).
tavrel_add_test(test_chain_sync_large
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/chain_sync_large_answer_test.cpp
  LIBS test_chain_builder zazorededa_core blockchain_db_lmdb blockchain_db hardforks lmdb::lmdb
  LABELS functional TIMEOUT 900
  ENV LSAN_OPTIONS=suppressions=${CMAKE_SOURCE_DIR}/tests/data/slow_hash/lsan.supp)
target_include_directories(test_chain_sync_large PRIVATE ${CMAKE_SOURCE_DIR}/tests/support
  ${CMAKE_SOURCE_DIR}/tests/blockchain_db)

# A batch with signed spends on a RandomX chain, at concurrency 1 and 4.
tavrel_add_test(test_chain_batch_spends
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/chain_batch_spends_test.cpp
  LIBS test_chain_builder zazorededa_core blockchain_db_lmdb blockchain_db hardforks lmdb::lmdb
  LABELS functional TIMEOUT 900
  ENV TAVREL_TEST_CONCURRENCY=1 LSAN_OPTIONS=suppressions=${CMAKE_SOURCE_DIR}/tests/data/slow_hash/lsan.supp)
target_include_directories(test_chain_batch_spends PRIVATE ${CMAKE_SOURCE_DIR}/tests/support
  ${CMAKE_SOURCE_DIR}/tests/blockchain_db)
add_test(NAME test_chain_batch_spends_threads_4 COMMAND test_chain_batch_spends)
set_tests_properties(test_chain_batch_spends_threads_4 PROPERTIES LABELS functional TIMEOUT 900
  ENVIRONMENT "TAVREL_TEST_CONCURRENCY=4;LSAN_OPTIONS=suppressions=${CMAKE_SOURCE_DIR}/tests/data/slow_hash/lsan.supp")
