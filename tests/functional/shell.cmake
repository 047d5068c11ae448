# The wallet program under a pseudo-terminal: start-up, exit codes, console loop, signals.
if(TARGET tavrel-wallet-cli)
  add_test(NAME functional_shell
           COMMAND "${TAVREL_PYTHON}" "${CMAKE_CURRENT_SOURCE_DIR}/shell/shell_test.py"
                   "$<TARGET_FILE:tavrel-wallet-cli>" "${TAVREL_COMMIT_TAG}")
  set_tests_properties(functional_shell PROPERTIES LABELS functional TIMEOUT 900)
endif()
