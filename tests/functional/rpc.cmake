# The daemon stand-in as its own executable: the server against curl and our client, and its
# light-wallet paths.
set(_rpc_ft "${CMAKE_CURRENT_SOURCE_DIR}/rpc")
tavrel_add_test(test_functional_rpc_standin SOURCES ${_rpc_ft}/standin_server_test.cpp
  LIBS daemon_standin LABELS functional TIMEOUT 300
  ENV "TAVREL_DAEMON_STANDIN=$<TARGET_FILE:tavrel-daemon-standin>")
add_dependencies(test_functional_rpc_standin tavrel-daemon-standin)
tavrel_add_test(test_functional_rpc_standin_light_wallet SOURCES ${_rpc_ft}/standin_light_wallet_test.cpp
  LIBS daemon_standin LABELS functional TIMEOUT 300
  ENV "TAVREL_DAEMON_STANDIN=$<TARGET_FILE:tavrel-daemon-standin>")
add_dependencies(test_functional_rpc_standin_light_wallet tavrel-daemon-standin)
