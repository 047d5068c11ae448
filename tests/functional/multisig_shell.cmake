# The multisig commands through the real program: each signer its own process and folder
# on one test node per entry. The 3/3 entry also kills the raw export at each file step;
# the auto-config entry runs three signers through the message store and the Bitmessage stand-in.
if(TARGET tavrel-wallet-cli AND TARGET tavrel-testnode)
  # The shim is made in another folder, later in the walk: its file name resolves at generation.
  foreach(mode two_of_three three_of_three auto_config)
    add_test(NAME functional_multisig_shell_${mode}
             COMMAND "${TAVREL_PYTHON}" "${CMAKE_CURRENT_SOURCE_DIR}/wallet/multisig_shell_test.py"
                     "$<TARGET_FILE:tavrel-wallet-cli>" "$<TARGET_FILE:tavrel-testnode>"
                     "$<TARGET_FILE:test_fsync_fault_shim>" ${mode})
    set_tests_properties(functional_multisig_shell_${mode} PROPERTIES LABELS functional TIMEOUT 900
      ENVIRONMENT "LSAN_OPTIONS=suppressions=${CMAKE_SOURCE_DIR}/tests/data/slow_hash/lsan.supp")
  endforeach()
  set_property(TEST functional_multisig_shell_three_of_three APPEND PROPERTY LABELS crash)
  # The model derives every message key there with a slow hash written in Python.
  set_tests_properties(functional_multisig_shell_auto_config PROPERTIES TIMEOUT 1800)
endif()
