# The test transaction builder judged by the node's checks over a real store.
include(${CMAKE_SOURCE_DIR}/tests/support/test_chain_builder.cmake)
tavrel_add_test(test_tx_builder
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tx_builder_test.cpp
  LIBS test_chain_builder zazorededa_core blockchain_db_lmdb blockchain_db lmdb::lmdb LABELS functional)
target_include_directories(test_tx_builder PRIVATE ${CMAKE_SOURCE_DIR}/tests/support ${CMAKE_SOURCE_DIR}/tests/blockchain_db)
