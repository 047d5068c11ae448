# The refresh and rescan commands through the real program against the test node.
if(TARGET tavrel-wallet-cli AND TARGET tavrel-testnode)
  add_test(NAME functional_refresh_shell
           COMMAND "${TAVREL_PYTHON}" "${CMAKE_CURRENT_SOURCE_DIR}/wallet/refresh_shell_test.py"
                   "$<TARGET_FILE:tavrel-wallet-cli>" "$<TARGET_FILE:tavrel-testnode>")
  set_tests_properties(functional_refresh_shell PROPERTIES LABELS functional TIMEOUT 1800
    ENVIRONMENT "LSAN_OPTIONS=suppressions=${CMAKE_SOURCE_DIR}/tests/data/slow_hash/lsan.supp")
endif()
