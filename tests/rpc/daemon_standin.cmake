# The daemon stand-in's request reader, scenarios, paid calls and reply presets, in process.
tavrel_add_test(test_daemon_standin_reader SOURCES ${CMAKE_CURRENT_LIST_DIR}/request_reader_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/scenario_test.cpp
  LIBS daemon_standin LABELS unit TIMEOUT 120)
# librandomx's own leak on a failed large-page allocation is suppressed as in the crypto suites.
tavrel_add_test(test_functional_rpc_standin_credits SOURCES ${CMAKE_CURRENT_LIST_DIR}/standin_credits_test.cpp
  LIBS daemon_standin LABELS functional TIMEOUT 600
  ENV LSAN_OPTIONS=suppressions=${CMAKE_SOURCE_DIR}/tests/data/slow_hash/lsan.supp)
tavrel_add_test(test_functional_rpc_standin_presets SOURCES ${CMAKE_CURRENT_LIST_DIR}/standin_presets_records_test.cpp
  LIBS daemon_standin ringct LABELS functional TIMEOUT 120)
