# The regression-test staking store: a copy of the 100000-block store with known coinbase
# keys at the top, built once per build folder after the long-chain store.
add_executable(make_stake_regtest_fixture ${CMAKE_CURRENT_LIST_DIR}/make_stake_regtest_fixture.cpp)
target_link_libraries(make_stake_regtest_fixture PRIVATE test_chain_builder blockchain_db_lmdb blockchain_db hardforks
  Boost::filesystem)
target_include_directories(make_stake_regtest_fixture PRIVATE ${CMAKE_SOURCE_DIR}/tests/support)
set(TAVREL_STAKE_REGTEST_FIXTURE_DIR ${CMAKE_BINARY_DIR}/fixtures/stake_regtest_100000)
add_test(NAME stake_regtest_fixture_store
  COMMAND make_stake_regtest_fixture ${TAVREL_MANAGER_FIXTURE_DIR} ${TAVREL_STAKE_REGTEST_FIXTURE_DIR})
set_tests_properties(stake_regtest_fixture_store PROPERTIES LABELS functional TIMEOUT 600
  FIXTURES_REQUIRED manager_long_chain FIXTURES_SETUP stake_regtest_chain)

# Branch switching, batch clean-up and the pool's copies on the regression-test chain.
tavrel_add_test(test_chain_stake_regtest
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/chain_stake_regtest_test.cpp
  LIBS test_chain_builder zazorededa_core staking ringct_sigs device blockchain_db_lmdb blockchain_db hardforks lmdb::lmdb
  LABELS functional TIMEOUT 1200
  ENV LSAN_OPTIONS=suppressions=${CMAKE_SOURCE_DIR}/tests/data/slow_hash/lsan.supp
      TAVREL_STAKE_REGTEST_FIXTURE=${TAVREL_STAKE_REGTEST_FIXTURE_DIR})
target_include_directories(test_chain_stake_regtest PRIVATE ${CMAKE_SOURCE_DIR}/tests/support
  ${CMAKE_SOURCE_DIR}/tests/blockchain_db ${CMAKE_SOURCE_DIR}/tests/common ${CMAKE_SOURCE_DIR}/tests/staking)
set_tests_properties(test_chain_stake_regtest PROPERTIES FIXTURES_REQUIRED "manager_long_chain;stake_regtest_chain")
add_dependencies(test_chain_stake_regtest make_manager_fixture make_stake_regtest_fixture)
