# Test chains built from the data model, for the chain-side suites and benches, with real
# coinbases and signed transactions from the test transaction builder.
if(NOT TARGET test_chain_builder)
  add_library(test_chain_builder STATIC ${CMAKE_SOURCE_DIR}/tests/support/test_chain_builder.cpp
    ${CMAKE_SOURCE_DIR}/tests/support/test_tx_builder.cpp)
  target_include_directories(test_chain_builder PUBLIC ${CMAKE_SOURCE_DIR}/tests/support)
  target_link_libraries(test_chain_builder PUBLIC blockchain_db zazorededa_core ringct_sigs zazorededa_basic crypto ringct
    common Boost::thread)
endif()
# A store laid out as the test node's fake chain, built from the builder without mining.
if(NOT TARGET fake_chain_store)
  add_library(fake_chain_store STATIC ${CMAKE_SOURCE_DIR}/tests/support/fake_chain_store.cpp)
  target_link_libraries(fake_chain_store PUBLIC test_chain_builder PRIVATE blockchain_db_lmdb hardforks
    Boost::filesystem)
endif()
