# The test node's answers over HTTP against its own store.
include(${CMAKE_SOURCE_DIR}/tests/support/test_chain_builder.cmake)
tavrel_add_test(test_testnode_replies
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/testnode/node_replies_test.cpp
  LIBS testnode_replies test_chain_builder lmdb::lmdb
  LABELS functional TIMEOUT 600
  ENV LSAN_OPTIONS=suppressions=${CMAKE_SOURCE_DIR}/tests/data/slow_hash/lsan.supp)
target_include_directories(test_testnode_replies PRIVATE ${CMAKE_SOURCE_DIR}/tests/support
  ${CMAKE_SOURCE_DIR}/tests/zazorededa_core ${CMAKE_SOURCE_DIR}/tests/blockchain_db)
