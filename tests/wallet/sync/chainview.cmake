# The chain view: sparse history, fork table, export and import, and undoing blocks over
# records put in directly.
tavrel_add_test(test_wallet_chain_records
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/chain_records_test.cpp
  LIBS wallet net LABELS unit TIMEOUT 300)
# Downloads, fast syncs and reorganisations against the real test node; replies recorded
# from it and altered for the scripted stand-in.
tavrel_add_test(test_wallet_chain_node
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/chain_node_test.cpp
  LIBS wallet net daemon_standin LABELS functional TIMEOUT 900)
target_include_directories(test_wallet_chain_node PRIVATE ${CMAKE_SOURCE_DIR}/tests/support)
add_dependencies(test_wallet_chain_node tavrel-testnode)
