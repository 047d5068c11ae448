# The daemon stand-in: its request reader and scenarios, and the server against curl and our client.
set(_rpc_ft "${CMAKE_CURRENT_SOURCE_DIR}/rpc")
tavrel_add_test(test_daemon_standin_reader SOURCES ${_rpc_ft}/request_reader_test.cpp ${_rpc_ft}/scenario_test.cpp
  LIBS daemon_standin LABELS unit TIMEOUT 120)
tavrel_add_test(test_functional_rpc_standin SOURCES ${_rpc_ft}/standin_server_test.cpp
  LIBS daemon_standin LABELS functional TIMEOUT 300
  ENV "TAVREL_DAEMON_STANDIN=$<TARGET_FILE:tavrel-daemon-standin>")
add_dependencies(test_functional_rpc_standin tavrel-daemon-standin)
# librandomx's own leak on a failed large-page allocation is suppressed as in the crypto suites.
tavrel_add_test(test_functional_rpc_standin_credits SOURCES ${_rpc_ft}/standin_credits_test.cpp
  LIBS daemon_standin LABELS functional TIMEOUT 600
  ENV LSAN_OPTIONS=suppressions=${CMAKE_SOURCE_DIR}/tests/data/slow_hash/lsan.supp)
tavrel_add_test(test_functional_rpc_standin_light_wallet SOURCES ${_rpc_ft}/standin_light_wallet_test.cpp
  LIBS daemon_standin LABELS functional TIMEOUT 300
  ENV "TAVREL_DAEMON_STANDIN=$<TARGET_FILE:tavrel-daemon-standin>")
add_dependencies(test_functional_rpc_standin_light_wallet tavrel-daemon-standin)
tavrel_add_test(test_functional_rpc_standin_presets SOURCES ${_rpc_ft}/standin_presets_records_test.cpp
  LIBS daemon_standin ringct LABELS functional TIMEOUT 120)
