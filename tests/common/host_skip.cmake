# The skip wrappers' verdicts, and the check of a run for skips that never reached ctest. The
# probe stays out of the folder's shared executable: some of its cases fail on purpose.
add_executable(host_skip_probe ${CMAKE_SOURCE_DIR}/tests/support/host_skip_probe.cpp)
target_link_libraries(host_skip_probe PRIVATE GTest::gtest GTest::gtest_main Threads::Threads)
foreach(entry_cases test_host_skip_verdicts|gtest_verdicts test_host_skip_unreported|unreported_skips
                    test_host_skip_port_53|port_53)
  string(REPLACE "|" ";" entry_cases "${entry_cases}")
  list(GET entry_cases 0 entry)
  list(GET entry_cases 1 cases)
  add_test(NAME ${entry}
    COMMAND "${TAVREL_PYTHON}" "${CMAKE_SOURCE_DIR}/tests/support/host_skip_test.py" $<TARGET_FILE:host_skip_probe>
            ${cases})
  set_tests_properties(${entry} PROPERTIES LABELS unit TIMEOUT 300)
endforeach()
# Skipped where neither this user nor a namespace of its own may bind port 53.
set_tests_properties(test_host_skip_port_53 PROPERTIES SKIP_RETURN_CODE ${TAVREL_SKIP_RETURN_CODE})
