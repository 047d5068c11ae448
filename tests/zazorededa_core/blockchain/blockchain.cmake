# The median of a list and the rolling median.
tavrel_add_test(test_median SOURCES ${CMAKE_CURRENT_LIST_DIR}/median_test.cpp LIBS common)

# The blockchain manager over real LMDB stores (a counting decorator counts the reads).
include(${CMAKE_SOURCE_DIR}/tests/support/test_chain_builder.cmake)
tavrel_add_test(test_blockchain_manager
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/blockchain_object_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/blockchain_difficulty_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/blockchain_rules_test.cpp
  LIBS zazorededa_core test_chain_builder lmdb::lmdb
  LABELS functional TIMEOUT 1200
  # Fork versions from 12 seed RandomX's main cache, which lives until the process ends.
  ENV LSAN_OPTIONS=suppressions=${CMAKE_SOURCE_DIR}/tests/data/slow_hash/lsan.supp)
target_include_directories(test_blockchain_manager PRIVATE ${CMAKE_SOURCE_DIR}/tests/support)

# A 100000-block main-network store, built once per build folder by a fixture step and
# copied by each test that needs it.
add_executable(make_manager_fixture ${CMAKE_CURRENT_LIST_DIR}/make_manager_fixture.cpp)
target_link_libraries(make_manager_fixture PRIVATE test_chain_builder blockchain_db_lmdb blockchain_db hardforks
  Boost::filesystem)
target_include_directories(make_manager_fixture PRIVATE ${CMAKE_SOURCE_DIR}/tests/support)
set(TAVREL_MANAGER_FIXTURE_DIR ${CMAKE_BINARY_DIR}/fixtures/manager_mainnet_100000)
add_test(NAME manager_fixture_store COMMAND make_manager_fixture ${TAVREL_MANAGER_FIXTURE_DIR} 100000)
set_tests_properties(manager_fixture_store PROPERTIES LABELS functional TIMEOUT 1800
  FIXTURES_SETUP manager_long_chain)

tavrel_add_test(test_blockchain_long_chain
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/blockchain_long_chain_test.cpp
  LIBS zazorededa_core test_chain_builder lmdb::lmdb
  LABELS functional TIMEOUT 1200
  ENV LSAN_OPTIONS=suppressions=${CMAKE_SOURCE_DIR}/tests/data/slow_hash/lsan.supp
      TAVREL_MANAGER_FIXTURE=${TAVREL_MANAGER_FIXTURE_DIR})
target_include_directories(test_blockchain_long_chain PRIVATE ${CMAKE_SOURCE_DIR}/tests/support)
set_tests_properties(test_blockchain_long_chain PROPERTIES FIXTURES_REQUIRED manager_long_chain)
add_dependencies(test_blockchain_long_chain make_manager_fixture)
