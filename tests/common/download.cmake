# Resumable downloads against Apache (ranges, TLS through mod_ssl) and a scripted
# loopback server for replies Apache never gives.
tavrel_add_test(test_common_download SOURCES ${CMAKE_CURRENT_LIST_DIR}/download_test.cpp LIBS common
  LABELS functional TIMEOUT 300)
target_include_directories(test_common_download PRIVATE ${CMAKE_SOURCE_DIR}/tests/support
  ${CMAKE_SOURCE_DIR}/tests/functional/net)
