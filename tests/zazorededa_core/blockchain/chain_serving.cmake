# The manager's queries that serve chain data, over real stores from the test-chain builder.
include(${CMAKE_SOURCE_DIR}/tests/support/test_chain_builder.cmake)
tavrel_add_test(test_chain_serving
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/chain_lookups_test.cpp ${CMAKE_CURRENT_LIST_DIR}/chain_sync_queries_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/chain_outputs_test.cpp ${CMAKE_CURRENT_LIST_DIR}/chain_pow_seed_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/chain_miner_data_test.cpp
  LIBS test_chain_builder zazorededa_core blockchain_db_lmdb blockchain_db hardforks lmdb::lmdb LABELS functional TIMEOUT 900
  ENV LSAN_OPTIONS=suppressions=${CMAKE_SOURCE_DIR}/tests/data/slow_hash/lsan.supp)
target_include_directories(test_chain_serving PRIVATE ${CMAKE_SOURCE_DIR}/tests/support
  ${CMAKE_SOURCE_DIR}/tests/blockchain_db ${CMAKE_SOURCE_DIR}/tests/crypto)
