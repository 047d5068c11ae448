# The balance summary and the account table through the real program on a new offline
# wallet.
if(TARGET tavrel-wallet-cli)
  add_test(NAME functional_balance_shell
           COMMAND "${TAVREL_PYTHON}" "${CMAKE_CURRENT_SOURCE_DIR}/wallet/balance_shell_test.py"
                   "$<TARGET_FILE:tavrel-wallet-cli>")
  set_tests_properties(functional_balance_shell PROPERTIES LABELS functional TIMEOUT 300)
endif()
