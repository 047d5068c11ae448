# The README's sessions, run as written against this build's programs: the README cannot
# tell a newcomer a command the program no longer takes. The first session runs under
# /bin/sh and bash; cold signing follows it in the same /bin/sh.
if(TARGET tavrel-wallet-cli AND TARGET tavrel-testnode)
  foreach(session first_session cold_signing)
    add_test(NAME functional_readme_${session}
             COMMAND "${TAVREL_PYTHON}" "${CMAKE_CURRENT_SOURCE_DIR}/readme/sessions_test.py"
                     "${CMAKE_SOURCE_DIR}/README.md" "${CMAKE_BINARY_DIR}" -k ${session})
    set_tests_properties(functional_readme_${session} PROPERTIES LABELS functional TIMEOUT 900
      ENVIRONMENT "LSAN_OPTIONS=suppressions=${CMAKE_SOURCE_DIR}/tests/data/slow_hash/lsan.supp")
  endforeach()
endif()
# The session runner's own wait for the processes a session leaves.
add_test(NAME functional_readme_group_wait
         COMMAND "${TAVREL_PYTHON}" "${CMAKE_CURRENT_SOURCE_DIR}/readme/sessions_test.py"
                 "${CMAKE_SOURCE_DIR}/README.md" "${CMAKE_BINARY_DIR}" -k group_wait)
set_tests_properties(functional_readme_group_wait PROPERTIES LABELS functional TIMEOUT 120)
