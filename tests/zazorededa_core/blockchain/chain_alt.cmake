# Popping blocks, alternative blocks and reorganisation over real stores, pools and
# test chains of real coinbases (label functional).
include(${CMAKE_SOURCE_DIR}/tests/support/test_chain_builder.cmake)
tavrel_add_test(test_chain_alt
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/chain_alt_pop_test.cpp ${CMAKE_CURRENT_LIST_DIR}/chain_alt_listing_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/chain_alt_blocks_test.cpp ${CMAKE_CURRENT_LIST_DIR}/chain_alt_reorg_test.cpp
  LIBS test_chain_builder zazorededa_core blockchain_db_lmdb blockchain_db hardforks lmdb::lmdb LABELS functional TIMEOUT 900
  ENV LSAN_OPTIONS=suppressions=${CMAKE_SOURCE_DIR}/tests/data/slow_hash/lsan.supp)
target_include_directories(test_chain_alt PRIVATE ${CMAKE_SOURCE_DIR}/tests/support
  ${CMAKE_SOURCE_DIR}/tests/blockchain_db ${CMAKE_SOURCE_DIR}/tests/crypto)

# Branch switching on a fork-native test chain with deposits and claims.
tavrel_add_test(test_chain_native_switch
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/chain_native_switch_test.cpp
  LIBS test_chain_builder zazorededa_core staking ringct_sigs device blockchain_db_lmdb blockchain_db hardforks lmdb::lmdb
  LABELS functional TIMEOUT 1200
  ENV LSAN_OPTIONS=suppressions=${CMAKE_SOURCE_DIR}/tests/data/slow_hash/lsan.supp)
target_include_directories(test_chain_native_switch PRIVATE ${CMAKE_SOURCE_DIR}/tests/support
  ${CMAKE_SOURCE_DIR}/tests/blockchain_db ${CMAKE_SOURCE_DIR}/tests/common ${CMAKE_SOURCE_DIR}/tests/staking)
