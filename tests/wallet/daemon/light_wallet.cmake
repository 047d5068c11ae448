# Light-wallet server records, and the client and the engine in light-wallet mode against
# loopback servers.
tavrel_add_test(test_light_wallet_rpc SOURCES ${CMAKE_CURRENT_LIST_DIR}/light_wallet_rpc_test.cpp LIBS wallet rpc)
target_include_directories(test_light_wallet_rpc PRIVATE ${CMAKE_SOURCE_DIR}/tests/support ${CMAKE_SOURCE_DIR}/tests/rpc)
tavrel_add_test(test_light_wallet_client
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/light_wallet_login_test.cpp ${CMAKE_CURRENT_LIST_DIR}/light_wallet_unspent_test.cpp ${CMAKE_CURRENT_LIST_DIR}/light_wallet_rings_test.cpp ${CMAKE_CURRENT_LIST_DIR}/light_wallet_history_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/light_wallet_engine_test.cpp
  LIBS wallet net orvik daemon_standin
  LABELS functional TIMEOUT 300)
target_include_directories(test_light_wallet_client PRIVATE ${CMAKE_SOURCE_DIR}/tests/support)
