# Requests to the test node's core paths and test methods, answered by a real node core.
tavrel_add_fuzz(testnode_core_requests_fuzz SOURCES ${CMAKE_CURRENT_LIST_DIR}/testnode_core_requests_fuzz.cpp
  LIBS testnode_core_paths test_chain_builder lmdb::lmdb
  CORPUS ${CMAKE_CURRENT_LIST_DIR}/testnode_core_requests_corpus SECONDS 60)
target_include_directories(testnode_core_requests_fuzz PRIVATE ${CMAKE_SOURCE_DIR}/tests/support
  ${CMAKE_SOURCE_DIR}/tests/zazorededa_core ${CMAKE_SOURCE_DIR}/tests/blockchain_db)
