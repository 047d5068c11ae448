# The engine's pool view: transaction entries from the daemon, unconfirmed outgoing
# transfers, payment and transfer queries, pool tracking against the stand-in daemon.
include(${CMAKE_SOURCE_DIR}/tests/support/test_chain_builder.cmake)
tavrel_add_test(test_wallet_pool
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/pool_entries_test.cpp ${CMAKE_CURRENT_LIST_DIR}/pool_queries_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/pool_unconfirmed_test.cpp ${CMAKE_CURRENT_LIST_DIR}/pool_tracking_test.cpp
  LIBS wallet net daemon_standin test_chain_builder LABELS functional TIMEOUT 300)
target_include_directories(test_wallet_pool PRIVATE ${CMAKE_SOURCE_DIR}/tests/support)
