target_sources(test_common PRIVATE system_test.cpp)
# Regular-expression checks of log and console output (system, scope timing).
target_link_libraries(test_common PRIVATE test_text_match)
# replace_file against failing fsync calls: own binary, with the fault shim preloaded.
tavrel_add_test(test_common_fsync_faults SOURCES ${CMAKE_CURRENT_LIST_DIR}/replace_file_fault_test.cpp
  LIBS common Boost::filesystem ${CMAKE_DL_LIBS}
  ENV "LD_PRELOAD=$<TARGET_FILE:test_fsync_fault_shim>" ALONE)
add_dependencies(test_common_fsync_faults test_fsync_fault_shim)
set_property(TEST test_common_fsync_faults APPEND PROPERTY ENVIRONMENT_MODIFICATION
  "ASAN_OPTIONS=string_append::verify_asan_link_order=0")
