# Addresses read with the OpenAlias fallback, against NSD on port 53 of loopback.
tavrel_add_test(test_zazorededa_basic_dns SOURCES ${CMAKE_CURRENT_LIST_DIR}/address_dns_test.cpp
  LIBS zazorededa_basic LABELS functional TIMEOUT 300 WRAPPER ${TAVREL_WITH_PORT_53})
target_include_directories(test_zazorededa_basic_dns PRIVATE ${CMAKE_SOURCE_DIR}/tests/support ${CMAKE_SOURCE_DIR}/tests/common)
