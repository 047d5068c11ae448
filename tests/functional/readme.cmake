# The README's first session, run as written against this build's programs: the README
# cannot tell a newcomer a command the program no longer takes.
if(TARGET tavrel-wallet-cli AND TARGET tavrel-testnode)
  add_test(NAME functional_readme_first_session
           COMMAND "${TAVREL_PYTHON}" "${CMAKE_CURRENT_SOURCE_DIR}/readme/first_session_test.py"
                   "${CMAKE_SOURCE_DIR}/README.md" "${CMAKE_BINARY_DIR}")
  set_tests_properties(functional_readme_first_session PROPERTIES LABELS functional TIMEOUT 900
    ENVIRONMENT "LSAN_OPTIONS=suppressions=${CMAKE_SOURCE_DIR}/tests/data/slow_hash/lsan.supp")
endif()
