# The node core over real LMDB fake chains, on the chain-side clock (label functional).
# Miner threads hash with RandomX's light mode: filling the 2 GiB dataset first (its own
# suites in tests/crypto) made the miner case hang on the machine's load.
include(${CMAKE_SOURCE_DIR}/tests/support/test_chain_builder.cmake)
tavrel_add_test(test_node_core
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/core_options_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/core_init_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/core_intake_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/core_queries_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/core_idle_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/core_blocks_test.cpp
  LIBS zazorededa_core test_chain_builder lmdb::lmdb
  LABELS functional TIMEOUT 600 FILTER -core_sync_size.*
  ENV PELLAR_RANDOMX_UMASK=4 LSAN_OPTIONS=suppressions=${CMAKE_SOURCE_DIR}/tests/data/slow_hash/lsan.supp)
target_include_directories(test_node_core PRIVATE ${CMAKE_SOURCE_DIR}/tests/support
  ${CMAKE_SOURCE_DIR}/tests/blockchain_db ${CMAKE_SOURCE_DIR}/tests/common)

# The sync batch limits are fixed once per process: one entry per environment (the suite's
# own entry leaves the case out).
foreach(_case "unset:2048" "3:4" "1:1" "2000:2048" "0:2048" "-7:2048")
  string(REPLACE ":" ";" _parts "${_case}")
  list(GET _parts 0 _env)
  list(GET _parts 1 _max)
  set(_vars "TAVREL_EXPECTED_SYNC_MAX=${_max}"
    "LSAN_OPTIONS=suppressions=${CMAKE_SOURCE_DIR}/tests/data/slow_hash/lsan.supp")
  if(NOT _env STREQUAL "unset")
    list(APPEND _vars "SEEDHASH_EPOCH_BLOCKS=${_env}")
  endif()
  add_test(NAME test_node_core_sync_size_${_env} COMMAND test_node_core --gtest_filter=core_sync_size.*)
  set_tests_properties(test_node_core_sync_size_${_env} PROPERTIES LABELS functional TIMEOUT 600
                       ENVIRONMENT "${_vars}")
endforeach()

# The update check against NSD and Apache on loopback.
tavrel_add_test(test_node_core_updates
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/core_updates_test.cpp
  LIBS zazorededa_core test_chain_builder lmdb::lmdb
  LABELS functional TIMEOUT 600
  ENV LSAN_OPTIONS=suppressions=${CMAKE_SOURCE_DIR}/tests/data/slow_hash/lsan.supp)
target_include_directories(test_node_core_updates PRIVATE ${CMAKE_SOURCE_DIR}/tests/support
  ${CMAKE_SOURCE_DIR}/tests/blockchain_db ${CMAKE_SOURCE_DIR}/tests/common ${CMAKE_SOURCE_DIR}/tests/functional/net)
