# scripts/demo end to end in a temporary HOME, against this build's programs.
if(TARGET tavrel-wallet-cli AND TARGET tavrel-testnode)
  add_test(NAME functional_demo
           COMMAND "${TAVREL_PYTHON}" "${CMAKE_CURRENT_SOURCE_DIR}/wallet/demo_test.py"
                   "${CMAKE_SOURCE_DIR}/scripts/demo" "${CMAKE_BINARY_DIR}")
  set_tests_properties(functional_demo PROPERTIES LABELS functional TIMEOUT 2400
    ENVIRONMENT "LSAN_OPTIONS=suppressions=${CMAKE_SOURCE_DIR}/tests/data/slow_hash/lsan.supp")
endif()
