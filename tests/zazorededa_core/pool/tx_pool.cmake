# The memory pool over a real LMDB store (label functional).
include(${CMAKE_SOURCE_DIR}/tests/support/test_chain_builder.cmake)
tavrel_add_test(test_tx_pool
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tx_pool_model_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tx_pool_admission_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tx_pool_queries_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tx_pool_take_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tx_pool_template_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tx_pool_real_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tx_pool_maintenance_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tx_pool_relay_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tx_pool_views_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tx_pool_kill_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tx_pool_delay_stats_test.cpp
  LIBS zazorededa_core blockchain_db_lmdb blockchain_db hardforks test_chain_builder lmdb::lmdb
  LABELS functional
  # The main RandomX seed the manager sets lives for the whole process.
  ENV LSAN_OPTIONS=suppressions=${CMAKE_SOURCE_DIR}/tests/data/slow_hash/lsan.supp)
target_include_directories(test_tx_pool PRIVATE ${CMAKE_SOURCE_DIR}/tests/support ${CMAKE_SOURCE_DIR}/tests/blockchain_db)

# Version-1 ring signatures at compute-pool sizes 1 and 4: the same verdicts.
foreach(_threads 1 4)
  add_test(NAME test_tx_pool_v1_threads_${_threads}
    COMMAND test_tx_pool --gtest_filter=pool_real.version_1*)
  set_tests_properties(test_tx_pool_v1_threads_${_threads} PROPERTIES LABELS functional TIMEOUT 900
    ENVIRONMENT "TAVREL_TEST_CONCURRENCY=${_threads};LSAN_OPTIONS=suppressions=${CMAKE_SOURCE_DIR}/tests/data/slow_hash/lsan.supp")
endforeach()

# The writer the kill test starts and kills.
add_executable(tx_pool_admission_child ${CMAKE_CURRENT_LIST_DIR}/tx_pool_admission_child.cpp)
target_link_libraries(tx_pool_admission_child PRIVATE zazorededa_core blockchain_db_lmdb blockchain_db hardforks
  test_chain_builder lmdb::lmdb Boost::filesystem)
target_include_directories(tx_pool_admission_child PRIVATE ${CMAKE_SOURCE_DIR}/tests/support
  ${CMAKE_SOURCE_DIR}/tests/blockchain_db ${CMAKE_SOURCE_DIR}/tests/zazorededa_core)
target_link_libraries(tx_pool_admission_child PRIVATE test_paths)
add_dependencies(test_tx_pool tx_pool_admission_child)
target_compile_definitions(test_tx_pool PRIVATE TX_POOL_ADMISSION_CHILD="$<PATH:RELATIVE_PATH,$<TARGET_FILE:tx_pool_admission_child>,${CMAKE_BINARY_DIR}>")

# Staking transactions in the input check and the pool, on a copy of the 100000-block
# main-network store the fixture step builds.
tavrel_add_test(test_tx_pool_staking
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tx_pool_staking_test.cpp
  LIBS zazorededa_core staking blockchain_db_lmdb blockchain_db hardforks ringct_sigs device test_chain_builder lmdb::lmdb
  LABELS functional TIMEOUT 1200
  ENV LSAN_OPTIONS=suppressions=${CMAKE_SOURCE_DIR}/tests/data/slow_hash/lsan.supp
      TAVREL_MANAGER_FIXTURE=${TAVREL_MANAGER_FIXTURE_DIR})
target_include_directories(test_tx_pool_staking PRIVATE ${CMAKE_SOURCE_DIR}/tests/support
  ${CMAKE_SOURCE_DIR}/tests/blockchain_db ${CMAKE_SOURCE_DIR}/tests)
set_tests_properties(test_tx_pool_staking PROPERTIES FIXTURES_REQUIRED manager_long_chain)
add_dependencies(test_tx_pool_staking make_manager_fixture)
