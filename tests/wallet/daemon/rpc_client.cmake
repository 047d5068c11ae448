# The engine's daemon client against the stand-in daemon on loopback: proxy cache,
# paid calls and credit mining.
tavrel_add_test(test_wallet_rpc_client
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/node_rpc_proxy_test.cpp
  LIBS wallet daemon_standin LABELS unit TIMEOUT 300)
