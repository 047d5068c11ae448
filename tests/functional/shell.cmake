# The wallet program under a pseudo-terminal: start-up, exit codes, console loop, signals.
if(TARGET tavrel-wallet-cli)
  add_test(NAME functional_shell
           COMMAND "${TAVREL_PYTHON}" "${CMAKE_CURRENT_SOURCE_DIR}/shell/shell_test.py"
                   "$<TARGET_FILE:tavrel-wallet-cli>" "${TAVREL_COMMIT_TAG}")
  set_tests_properties(functional_shell PROPERTIES LABELS functional TIMEOUT 900)
  # A start with enough lockable memory: skipped where the hard limit is lower and may not be
  # raised.
  add_test(NAME functional_shell_lockable_memory_room
           COMMAND "${TAVREL_PYTHON}" "${CMAKE_CURRENT_SOURCE_DIR}/shell/shell_test.py"
                   "$<TARGET_FILE:tavrel-wallet-cli>" "${TAVREL_COMMIT_TAG}" lockable_memory_room)
  set_tests_properties(functional_shell_lockable_memory_room PROPERTIES LABELS functional TIMEOUT 300
    SKIP_RETURN_CODE ${TAVREL_SKIP_RETURN_CODE})
endif()
