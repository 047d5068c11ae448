# DNS readers, DNS_PUBLIC parsing and OpenAlias record reading (no server).
target_sources(test_common PRIVATE ${CMAKE_CURRENT_LIST_DIR}/dns_utils_test.cpp)
# Lookups against a real authoritative server (NSD) on loopback. The shared resolver reaches
# its server only on port 53: those cases run in an entry of their own, where that port can
# be had (tests/support/with_port_53.py).
tavrel_add_test(test_common_dns SOURCES ${CMAKE_CURRENT_LIST_DIR}/dns_resolver_test.cpp LIBS common
  LABELS functional TIMEOUT 300 FILTER -shared_resolver.*)
target_include_directories(test_common_dns PRIVATE ${CMAKE_SOURCE_DIR}/tests/support ${CMAKE_CURRENT_LIST_DIR})
add_test(NAME test_common_dns_port_53
  COMMAND ${TAVREL_WITH_PORT_53} $<TARGET_FILE:test_common_dns> --gtest_filter=shared_resolver.*)
set_tests_properties(test_common_dns_port_53 PROPERTIES LABELS functional TIMEOUT 300
  SKIP_RETURN_CODE ${TAVREL_SKIP_RETURN_CODE})
