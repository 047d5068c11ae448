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

# The compute pool's default width of a program pinned to one and to two processors; the
# second is skipped where this test may use one processor only.
add_executable(pool_width ${CMAKE_CURRENT_LIST_DIR}/pool_width.cpp)
target_link_libraries(pool_width PRIVATE common)
foreach(entry_half test_common_pinned_pool_width|one_processor test_common_pinned_pool_width_two|two_processors)
  string(REPLACE "|" ";" entry_half "${entry_half}")
  list(GET entry_half 0 entry)
  list(GET entry_half 1 half)
  add_test(NAME ${entry}
    COMMAND "${TAVREL_PYTHON}" "${CMAKE_CURRENT_LIST_DIR}/pinned_pool_width_test.py" "$<TARGET_FILE:pool_width>"
            pinned_pool_width.test_${half})
  set_tests_properties(${entry} PROPERTIES LABELS unit TIMEOUT 120)
endforeach()
set_tests_properties(test_common_pinned_pool_width_two PROPERTIES SKIP_RETURN_CODE ${TAVREL_SKIP_RETURN_CODE})
