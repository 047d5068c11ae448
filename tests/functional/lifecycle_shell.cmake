# The wallet lifecycle through the real program under a pseudo-terminal, daemon traffic
# against the scripted stand-in, files read by the independent reader.
if(TARGET tavrel-wallet-cli AND TARGET tavrel-daemon-standin)
  add_test(NAME functional_lifecycle_shell
           COMMAND "${TAVREL_PYTHON}" "${CMAKE_CURRENT_SOURCE_DIR}/wallet/lifecycle_shell_test.py"
                   "$<TARGET_FILE:tavrel-wallet-cli>" "$<TARGET_FILE:tavrel-daemon-standin>"
                   "${CMAKE_SOURCE_DIR}/tests/data/wallet/password_keys.txt")
  set_tests_properties(functional_lifecycle_shell PROPERTIES LABELS functional TIMEOUT 900)
endif()
