# The engine's pool view: transaction entries from the daemon, unconfirmed outgoing
# transfers, payment and transfer queries, pool tracking against the stand-in daemon.
include(${CMAKE_SOURCE_DIR}/tests/support/test_chain_builder.cmake)
tavrel_add_test(test_wallet_pool
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/pool_entries_test.cpp ${CMAKE_CURRENT_LIST_DIR}/pool_queries_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/pool_unconfirmed_test.cpp ${CMAKE_CURRENT_LIST_DIR}/pool_tracking_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/pool_processing_test.cpp
  LIBS wallet net daemon_standin test_chain_builder LABELS functional TIMEOUT 300)
target_include_directories(test_wallet_pool PRIVATE ${CMAKE_SOURCE_DIR}/tests/support)
# The same against the real test node's pool, with signed spends from the test node's
# spend helper.
if(TARGET tavrel-testnode AND TARGET testnode_spend_maker)
  tavrel_add_test(test_wallet_pool_node
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/pool_node_test.cpp
    LIBS wallet net LABELS functional TIMEOUT 900
    ENV POOL_TESTNODE=$<TARGET_FILE:tavrel-testnode> POOL_SPEND_MAKER=$<TARGET_FILE:testnode_spend_maker>
        LSAN_OPTIONS=suppressions=${CMAKE_SOURCE_DIR}/tests/data/slow_hash/lsan.supp)
  target_include_directories(test_wallet_pool_node PRIVATE ${CMAKE_SOURCE_DIR}/tests/support)
endif()
