# Main-chain acceptance, a block's transactions, genesis and checkpoints over real LMDB
# stores that the manager starts with the network's genesis block.
include(${CMAKE_SOURCE_DIR}/tests/support/test_chain_builder.cmake)
# The fixture step: the 75-block mature chain the spending cases copy, mined once per run
# into the build folder's fixtures/ (chain_main_support.h).
add_executable(make_mature_main_chain ${CMAKE_CURRENT_LIST_DIR}/make_mature_main_chain.cpp)
target_link_libraries(make_mature_main_chain PRIVATE test_chain_builder zazorededa_core blockchain_db_lmdb blockchain_db
  hardforks lmdb::lmdb test_paths)
target_include_directories(make_mature_main_chain PRIVATE ${CMAKE_SOURCE_DIR}/tests/support
  ${CMAKE_SOURCE_DIR}/tests/blockchain_db ${CMAKE_SOURCE_DIR}/tests/common)
add_test(NAME mature_main_chain COMMAND make_mature_main_chain)
set_tests_properties(mature_main_chain PROPERTIES LABELS functional TIMEOUT 900
  FIXTURES_SETUP mature_main_chain
  ENVIRONMENT LSAN_OPTIONS=suppressions=${CMAKE_SOURCE_DIR}/tests/data/slow_hash/lsan.supp)
tavrel_add_test(test_chain_main
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/chain_main_accept_test.cpp ${CMAKE_CURRENT_LIST_DIR}/chain_main_txs_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/chain_main_genesis_test.cpp ${CMAKE_CURRENT_LIST_DIR}/chain_main_checkpoints_test.cpp
  LIBS test_chain_builder zazorededa_core blockchain_db_lmdb blockchain_db hardforks lmdb::lmdb
  LABELS functional TIMEOUT 1200
  # The main RandomX seed the manager sets lives for the whole process.
  ENV LSAN_OPTIONS=suppressions=${CMAKE_SOURCE_DIR}/tests/data/slow_hash/lsan.supp)
target_include_directories(test_chain_main PRIVATE ${CMAKE_SOURCE_DIR}/tests/support ${CMAKE_SOURCE_DIR}/tests/blockchain_db
  ${CMAKE_SOURCE_DIR}/tests/common)
set_tests_properties(test_chain_main PROPERTIES FIXTURES_REQUIRED mature_main_chain)
add_dependencies(test_chain_main make_mature_main_chain)

# LMDB lookups and deletes failing under the chain (lmdb_fault_shim.c, preloaded): blocks
# refused, a fork-native pop kept. No sanitizers in the shim: it loads before the ASan
# runtime, which the test tells ASan to accept.
add_library(test_lmdb_fault_shim SHARED ${CMAKE_SOURCE_DIR}/tests/support/lmdb_fault_shim.c)
target_compile_options(test_lmdb_fault_shim PRIVATE -fno-sanitize=all)
target_link_options(test_lmdb_fault_shim PRIVATE -fno-sanitize=all)
target_link_libraries(test_lmdb_fault_shim PRIVATE lmdb::lmdb ${CMAKE_DL_LIBS} Threads::Threads)
tavrel_add_test(test_chain_store_faults
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/chain_store_read_faults_test.cpp
  LIBS test_chain_builder zazorededa_core staking blockchain_db_lmdb blockchain_db hardforks lmdb::lmdb ${CMAKE_DL_LIBS}
  LABELS functional TIMEOUT 900
  ENV "LD_PRELOAD=$<TARGET_FILE:test_lmdb_fault_shim>"
      LSAN_OPTIONS=suppressions=${CMAKE_SOURCE_DIR}/tests/data/slow_hash/lsan.supp)
target_include_directories(test_chain_store_faults PRIVATE ${CMAKE_SOURCE_DIR}/tests/support
  ${CMAKE_SOURCE_DIR}/tests/blockchain_db ${CMAKE_SOURCE_DIR}/tests/common ${CMAKE_SOURCE_DIR}/tests)
add_dependencies(test_chain_store_faults test_lmdb_fault_shim make_mature_main_chain)
set_tests_properties(test_chain_store_faults PROPERTIES FIXTURES_REQUIRED mature_main_chain)
set_property(TEST test_chain_store_faults APPEND PROPERTY ENVIRONMENT_MODIFICATION
  "ASAN_OPTIONS=string_append::verify_asan_link_order=0")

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
