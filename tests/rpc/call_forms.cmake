# The three daemon call forms through the real HTTP client against loopback peers, in process
# (the peers' helpers: tests/functional/net/support.h).
tavrel_add_test(test_functional_call_forms
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/call_forms_test.cpp
  LIBS orvik rpc LABELS functional TIMEOUT 300)
target_include_directories(test_functional_call_forms PRIVATE
  ${CMAKE_SOURCE_DIR}/tests/functional/net ${CMAKE_SOURCE_DIR}/tests/support)
