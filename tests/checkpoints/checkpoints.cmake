# The table, the built-in entries, the checkpoint file and the DNS record reader.
target_sources(test_checkpoints PRIVATE ${CMAKE_CURRENT_LIST_DIR}/checkpoints_test.cpp)
target_include_directories(test_checkpoints PRIVATE ${CMAKE_SOURCE_DIR}/tests/support)
# DNS checkpoints through the majority of four hosts, against NSD on loopback.
tavrel_add_test(test_checkpoints_dns SOURCES ${CMAKE_CURRENT_LIST_DIR}/checkpoints_dns_test.cpp LIBS checkpoints
  LABELS functional TIMEOUT 300)
target_include_directories(test_checkpoints_dns PRIVATE ${CMAKE_SOURCE_DIR}/tests/support ${CMAKE_SOURCE_DIR}/tests/common)
