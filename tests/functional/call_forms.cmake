# The three daemon call forms through the real HTTP client against loopback peers.
tavrel_add_test(test_functional_call_forms
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/call_forms/call_forms_test.cpp
  LIBS orvik LABELS functional TIMEOUT 300)
target_include_directories(test_functional_call_forms PRIVATE
  ${CMAKE_CURRENT_SOURCE_DIR}/net ${CMAKE_SOURCE_DIR}/tests/support)
