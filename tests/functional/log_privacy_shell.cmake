# The wallet's log file at every level read as an attacker would, after transfers and the
# owned-output listing, through the real program against one test node.
if(TARGET tavrel-wallet-cli AND TARGET tavrel-testnode)
  add_test(NAME functional_log_privacy_shell
           COMMAND "${TAVREL_PYTHON}" "${CMAKE_CURRENT_SOURCE_DIR}/wallet/log_privacy_shell_test.py"
                   "$<TARGET_FILE:tavrel-wallet-cli>" "$<TARGET_FILE:tavrel-testnode>")
  set_tests_properties(functional_log_privacy_shell PROPERTIES LABELS functional TIMEOUT 2400
    ENVIRONMENT "LSAN_OPTIONS=suppressions=${CMAKE_SOURCE_DIR}/tests/data/slow_hash/lsan.supp")
endif()
