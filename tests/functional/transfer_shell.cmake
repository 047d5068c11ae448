# The transfer command through the real program against one test node; the scripted
# stand-in answers what a chain cannot (a rejection, a busy daemon, a short reply).
if(TARGET tavrel-wallet-cli AND TARGET tavrel-testnode AND TARGET tavrel-daemon-standin)
  add_test(NAME functional_transfer_shell
           COMMAND "${TAVREL_PYTHON}" "${CMAKE_CURRENT_SOURCE_DIR}/wallet/transfer_shell_test.py"
                   "$<TARGET_FILE:tavrel-wallet-cli>" "$<TARGET_FILE:tavrel-testnode>"
                   "$<TARGET_FILE:tavrel-daemon-standin>")
  set_tests_properties(functional_transfer_shell PROPERTIES LABELS functional TIMEOUT 2400
    ENVIRONMENT "LSAN_OPTIONS=suppressions=${CMAKE_SOURCE_DIR}/tests/data/slow_hash/lsan.supp")
endif()
