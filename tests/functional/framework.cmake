# The Python suites' framework on a planted node: the port line, the client, the stop rule.
add_test(NAME test_functional_framework
         COMMAND "${TAVREL_PYTHON}" "${CMAKE_CURRENT_SOURCE_DIR}/framework/framework_test.py")
set_tests_properties(test_functional_framework PROPERTIES LABELS unit TIMEOUT 120)
# The wallet-console class on planted consoles (deaf to SIGTERM, never prompting, ending
# early) and on the real program.
if(TARGET tavrel-wallet-cli)
  add_test(NAME test_functional_console
           COMMAND "${TAVREL_PYTHON}" "${CMAKE_CURRENT_SOURCE_DIR}/framework/console_test.py"
                   "$<TARGET_FILE:tavrel-wallet-cli>")
  set_tests_properties(test_functional_console PROPERTIES LABELS functional TIMEOUT 300)
endif()
