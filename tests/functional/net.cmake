# Network client against scripted and real peers on loopback.
set(_net_ft "${CMAKE_CURRENT_SOURCE_DIR}/net")
tavrel_add_test(test_functional_net_http SOURCES ${_net_ft}/http_scripted_test.cpp LIBS orvik LABELS functional TIMEOUT 300)
tavrel_add_test(test_functional_net_tls SOURCES ${_net_ft}/tls_test.cpp LIBS orvik Boost::filesystem LABELS functional TIMEOUT 1500)
tavrel_add_test(test_functional_net_apache SOURCES ${_net_ft}/apache_test.cpp LIBS orvik LABELS functional TIMEOUT 300)
tavrel_add_test(test_functional_net_digest_server SOURCES ${_net_ft}/digest_server_test.cpp LIBS orvik LABELS functional TIMEOUT 120)
tavrel_add_test(test_functional_net_socks SOURCES ${_net_ft}/socks_test.cpp LIBS net LABELS functional TIMEOUT 300)
