# scripts/npm-deps where npm cannot install (loopback registries only): it says what failed.
add_test(NAME functional_npm_deps_failure
         COMMAND "${TAVREL_PYTHON}" "${CMAKE_CURRENT_SOURCE_DIR}/scripts/npm_deps_test.py"
                 "${CMAKE_SOURCE_DIR}/scripts/npm-deps")
set_tests_properties(functional_npm_deps_failure PROPERTIES LABELS functional TIMEOUT 600)
