# The three daemon call forms through the real HTTP client against loopback peers.
tavrel_add_test(test_functional_call_forms
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/call_forms/call_forms_test.cpp
  LIBS orvik rpc LABELS functional TIMEOUT 300)
target_include_directories(test_functional_call_forms PRIVATE
  ${CMAKE_CURRENT_SOURCE_DIR}/net ${CMAKE_SOURCE_DIR}/tests/support)
# Its own binary: the freed-memory check replaces the global allocator.
tavrel_add_test(test_functional_call_forms_wipe
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/call_forms/call_forms_wipe_test.cpp
  LIBS orvik test_freed_memory_check LABELS functional TIMEOUT 120
  ENV "TAVREL_DAEMON_STANDIN=$<TARGET_FILE:tavrel-daemon-standin>")
target_include_directories(test_functional_call_forms_wipe PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/net)
add_dependencies(test_functional_call_forms_wipe tavrel-daemon-standin)
