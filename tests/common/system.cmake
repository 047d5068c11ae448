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

# The compute pool's default width of a program pinned to one and to two processors.
add_executable(pool_width ${CMAKE_CURRENT_LIST_DIR}/pool_width.cpp)
target_link_libraries(pool_width PRIVATE common)
add_test(NAME test_common_pinned_pool_width
  COMMAND "${TAVREL_PYTHON}" "${CMAKE_CURRENT_LIST_DIR}/pinned_pool_width_test.py" "$<TARGET_FILE:pool_width>")
set_tests_properties(test_common_pinned_pool_width PROPERTIES LABELS unit TIMEOUT 120)
