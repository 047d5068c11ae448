# Incoming block batches, their clean-up and the pruning control, over real stores and
# a real pool; run with the process concurrency limit at 1 and at 4.
include(${CMAKE_SOURCE_DIR}/tests/support/test_chain_builder.cmake)
set(_batch_lsan "LSAN_OPTIONS=suppressions=${CMAKE_SOURCE_DIR}/tests/data/slow_hash/lsan.supp")
tavrel_add_test(test_chain_batches
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/chain_batch_prepare_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/chain_batch_cleanup_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/chain_batch_pruning_test.cpp
  LIBS test_chain_builder zazorededa_core blockchain_db_lmdb blockchain_db hardforks lmdb::lmdb
  LABELS functional TIMEOUT 900
  ENV TAVREL_TEST_CONCURRENCY=1 ${_batch_lsan})
target_include_directories(test_chain_batches PRIVATE ${CMAKE_SOURCE_DIR}/tests/support
  ${CMAKE_SOURCE_DIR}/tests/blockchain_db)
add_test(NAME test_chain_batches_threads_4 COMMAND test_chain_batches)
set_tests_properties(test_chain_batches_threads_4 PROPERTIES LABELS functional TIMEOUT 900
  ENVIRONMENT "TAVREL_TEST_CONCURRENCY=4;${_batch_lsan}")
