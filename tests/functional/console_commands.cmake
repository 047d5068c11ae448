# Console commands that need no wallet, in the real program under a pseudo-terminal.
if(TARGET tavrel-wallet-cli)
  add_test(NAME functional_console_commands
           COMMAND "${TAVREL_PYTHON}" "${CMAKE_CURRENT_SOURCE_DIR}/shell/console_commands_test.py"
                   "$<TARGET_FILE:tavrel-wallet-cli>")
  set_tests_properties(functional_console_commands PROPERTIES LABELS functional TIMEOUT 900)
endif()
# Every help text and a few apropos searches, byte for byte against the committed record.
if(TARGET tavrel-wallet-cli)
  add_test(NAME functional_help_texts
           COMMAND "${TAVREL_PYTHON}" "${CMAKE_CURRENT_SOURCE_DIR}/shell/help_texts_test.py"
                   "$<TARGET_FILE:tavrel-wallet-cli>" "${CMAKE_SOURCE_DIR}/tests/data/zurezudozaza/help_texts.txt")
  set_tests_properties(functional_help_texts PROPERTIES LABELS functional TIMEOUT 300)
endif()
