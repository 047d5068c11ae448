# DNS readers, DNS_PUBLIC parsing and OpenAlias record reading (no server).
target_sources(test_common PRIVATE ${CMAKE_CURRENT_LIST_DIR}/dns_utils_test.cpp)
# Lookups against a real authoritative server (NSD) on loopback.
tavrel_add_test(test_common_dns SOURCES ${CMAKE_CURRENT_LIST_DIR}/dns_resolver_test.cpp LIBS common
  LABELS functional TIMEOUT 300)
target_include_directories(test_common_dns PRIVATE ${CMAKE_SOURCE_DIR}/tests/support ${CMAKE_CURRENT_LIST_DIR})
