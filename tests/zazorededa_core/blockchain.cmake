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
