# A send's record on disk: the sender killed with SIGKILL right after each send line, then
# reopened, on one test node; and replies lost after the node took the transaction. One
# round of each send in the default set, six of each (24 kills) under the crash label.
if(TARGET tavrel-wallet-cli AND TARGET tavrel-testnode)
  add_test(NAME functional_send_record_shell
           COMMAND "${TAVREL_PYTHON}" "${CMAKE_CURRENT_SOURCE_DIR}/wallet/send_record_shell_test.py"
                   "$<TARGET_FILE:tavrel-wallet-cli>" "$<TARGET_FILE:tavrel-testnode>" 1 reply)
  set_tests_properties(functional_send_record_shell PROPERTIES LABELS functional TIMEOUT 900
    ENVIRONMENT "LSAN_OPTIONS=suppressions=${CMAKE_SOURCE_DIR}/tests/data/slow_hash/lsan.supp")
  add_test(NAME functional_send_record_shell_crash
           COMMAND "${TAVREL_PYTHON}" "${CMAKE_CURRENT_SOURCE_DIR}/wallet/send_record_shell_test.py"
                   "$<TARGET_FILE:tavrel-wallet-cli>" "$<TARGET_FILE:tavrel-testnode>" 6)
  set_tests_properties(functional_send_record_shell_crash PROPERTIES LABELS crash TIMEOUT 3600
    ENVIRONMENT "LSAN_OPTIONS=suppressions=${CMAKE_SOURCE_DIR}/tests/data/slow_hash/lsan.supp")
endif()
