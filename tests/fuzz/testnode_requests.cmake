# Requests to the test node, answered over a small real chain.
include(${CMAKE_SOURCE_DIR}/tests/support/test_chain_builder.cmake)
tavrel_add_fuzz(testnode_requests_fuzz SOURCES ${CMAKE_CURRENT_LIST_DIR}/testnode_requests_fuzz.cpp
  LIBS testnode_replies test_chain_builder lmdb::lmdb
  CORPUS ${CMAKE_CURRENT_LIST_DIR}/testnode_requests_corpus SECONDS 60)
target_include_directories(testnode_requests_fuzz PRIVATE ${CMAKE_SOURCE_DIR}/tests/support
  ${CMAKE_SOURCE_DIR}/tests/zazorededa_core ${CMAKE_SOURCE_DIR}/tests/blockchain_db)
target_link_libraries(testnode_requests_fuzz PRIVATE test_paths)
