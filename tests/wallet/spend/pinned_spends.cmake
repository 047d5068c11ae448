# The spend path's bytes for known generator states: ring members and transaction hashes
# of payments of one, two and sixteen inputs and of a sweep of several transactions, with
# rings drawn afresh and stored, held to a committed table.
include(${CMAKE_SOURCE_DIR}/tests/support/spend_chain.cmake)
tavrel_add_spend_chain_test(test_wallet_pinned_spends
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/pinned_spends_test.cpp
  LIBS wallet net daemon_standin test_chain_builder spend_chain_node
  TIMEOUT 1200)
# Alone: a unit of its own leaves the folder's batches as they were.
set_source_files_properties(${CMAKE_CURRENT_LIST_DIR}/pinned_spends_test.cpp PROPERTIES TAVREL_COMPILE_ALONE ON)
