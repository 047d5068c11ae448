# Main-chain acceptance, a block's transactions, genesis and checkpoints over real LMDB
# stores that the manager starts with the network's genesis block.
include(${CMAKE_SOURCE_DIR}/tests/support/test_chain_builder.cmake)
tavrel_add_test(test_chain_main
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/chain_main_accept_test.cpp ${CMAKE_CURRENT_LIST_DIR}/chain_main_txs_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/chain_main_genesis_test.cpp ${CMAKE_CURRENT_LIST_DIR}/chain_main_checkpoints_test.cpp
  LIBS test_chain_builder zazorededa_core blockchain_db_lmdb blockchain_db hardforks lmdb::lmdb
  LABELS functional TIMEOUT 1200
  # The main RandomX seed the manager sets lives for the whole process.
  ENV LSAN_OPTIONS=suppressions=${CMAKE_SOURCE_DIR}/tests/data/slow_hash/lsan.supp)
target_include_directories(test_chain_main PRIVATE ${CMAKE_SOURCE_DIR}/tests/support ${CMAKE_SOURCE_DIR}/tests/blockchain_db
  ${CMAKE_SOURCE_DIR}/tests/common)

# Fork-native main-chain blocks on a copy of the 100000-block main-network fixture store.
tavrel_add_test(test_chain_native_main
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/chain_native_main_test.cpp
  LIBS test_chain_builder zazorededa_core staking blockchain_db_lmdb blockchain_db hardforks lmdb::lmdb
  LABELS functional TIMEOUT 1200
  ENV LSAN_OPTIONS=suppressions=${CMAKE_SOURCE_DIR}/tests/data/slow_hash/lsan.supp
      TAVREL_MANAGER_FIXTURE=${CMAKE_BINARY_DIR}/fixtures/manager_mainnet_100000
      TAVREL_STAKE_REGTEST_FIXTURE=${CMAKE_BINARY_DIR}/fixtures/stake_regtest_100000)
target_include_directories(test_chain_native_main PRIVATE ${CMAKE_SOURCE_DIR}/tests/support
  ${CMAKE_SOURCE_DIR}/tests/blockchain_db ${CMAKE_SOURCE_DIR}/tests/common)
# The spending cases use the regression-test store (known coinbase keys) opened as the main network.
set_tests_properties(test_chain_native_main PROPERTIES FIXTURES_REQUIRED "manager_long_chain;stake_regtest_chain")
add_dependencies(test_chain_native_main make_manager_fixture make_stake_regtest_fixture)
