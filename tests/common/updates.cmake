# Update records read from agreed TXT records, and archive URLs (no server).
target_sources(test_common PRIVATE ${CMAKE_CURRENT_LIST_DIR}/update_records_test.cpp)
# TXT records by majority and the update check against NSD on loopback.
tavrel_add_test(test_common_dns_majority SOURCES ${CMAKE_CURRENT_LIST_DIR}/dns_majority_test.cpp LIBS common crypto
  LABELS functional TIMEOUT 300)
target_include_directories(test_common_dns_majority PRIVATE ${CMAKE_SOURCE_DIR}/tests/support ${CMAKE_CURRENT_LIST_DIR})
