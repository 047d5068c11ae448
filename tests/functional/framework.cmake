# The Python suites' framework on a planted node: the port line, the client, the stop rule.
add_test(NAME test_functional_framework
         COMMAND "${TAVREL_PYTHON}" "${CMAKE_CURRENT_SOURCE_DIR}/framework/framework_test.py")
set_tests_properties(test_functional_framework PROPERTIES LABELS unit TIMEOUT 120)
