# The HTTP, TLS and proxy clients against scripted and real peers on loopback (the peers'
# helpers: tests/functional/net/support.h).
set(_net_peers_support "${CMAKE_SOURCE_DIR}/tests/functional/net")
tavrel_add_test(test_functional_net_http SOURCES ${CMAKE_CURRENT_LIST_DIR}/http_scripted_test.cpp LIBS orvik LABELS functional TIMEOUT 300)
tavrel_add_test(test_functional_net_tls SOURCES ${CMAKE_CURRENT_LIST_DIR}/tls_test.cpp LIBS orvik Boost::filesystem LABELS functional TIMEOUT 1500)
tavrel_add_test(test_functional_net_apache SOURCES ${CMAKE_CURRENT_LIST_DIR}/apache_test.cpp LIBS orvik LABELS functional TIMEOUT 300)
tavrel_add_test(test_functional_net_digest_server SOURCES ${CMAKE_CURRENT_LIST_DIR}/digest_server_test.cpp LIBS orvik LABELS functional TIMEOUT 120)
tavrel_add_test(test_functional_net_socks SOURCES ${CMAKE_CURRENT_LIST_DIR}/socks_proxies_test.cpp LIBS net LABELS functional TIMEOUT 300)
foreach(_t test_functional_net_http test_functional_net_tls test_functional_net_apache
           test_functional_net_digest_server test_functional_net_socks)
  target_include_directories(${_t} PRIVATE ${_net_peers_support})
endforeach()
