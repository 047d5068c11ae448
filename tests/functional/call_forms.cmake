# A daemon call carrying a key, against the stand-in daemon's executable: its own binary, as
# the freed-memory check replaces the global allocator.
tavrel_add_test(test_functional_call_forms_wipe
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/call_forms/call_forms_wipe_test.cpp
  LIBS orvik test_freed_memory_check LABELS functional TIMEOUT 120
  ENV "TAVREL_DAEMON_STANDIN=$<TARGET_FILE:tavrel-daemon-standin>")
target_include_directories(test_functional_call_forms_wipe PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/net)
add_dependencies(test_functional_call_forms_wipe tavrel-daemon-standin)
