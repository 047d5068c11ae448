# The wallet lifecycle through the real program under a pseudo-terminal, daemon traffic
# against the scripted stand-in, files read by the independent reader. Two entries, which
# run side by side: the cases spend about half their time waiting on the program.
if(TARGET tavrel-wallet-cli AND TARGET tavrel-daemon-standin)
  foreach(_part creating everything_else)
    if(_part STREQUAL "creating")
      set(_cases creating_and_restoring)
    else()
      set(_cases --without creating_and_restoring)
    endif()
    add_test(NAME functional_lifecycle_shell_${_part}
             COMMAND "${TAVREL_PYTHON}" "${CMAKE_CURRENT_SOURCE_DIR}/wallet/lifecycle_shell_test.py"
                     "$<TARGET_FILE:tavrel-wallet-cli>" "$<TARGET_FILE:tavrel-daemon-standin>"
                     "${CMAKE_SOURCE_DIR}/tests/data/wallet/password_keys.txt" ${_cases})
    set_tests_properties(functional_lifecycle_shell_${_part} PROPERTIES LABELS functional TIMEOUT 1800)
  endforeach()
endif()

# Options, factories and JSON descriptions through the same program; TLS through socat.
# Two entries so the long JSON table runs beside the rest.
if(TARGET tavrel-wallet-cli AND TARGET tavrel-daemon-standin)
  set(_engine_options_script "${CMAKE_CURRENT_SOURCE_DIR}/wallet/engine_options_shell_test.py")
  add_test(NAME functional_engine_options_shell
           COMMAND "${TAVREL_PYTHON}" "${_engine_options_script}"
                   "$<TARGET_FILE:tavrel-wallet-cli>" "$<TARGET_FILE:tavrel-daemon-standin>"
                   "${CMAKE_SOURCE_DIR}/tests/data/wallet/password_keys.txt"
                   help_listing factory_refusals daemon_login_and_tls)
  add_test(NAME functional_json_description_shell
           COMMAND "${TAVREL_PYTHON}" "${_engine_options_script}"
                   "$<TARGET_FILE:tavrel-wallet-cli>" "$<TARGET_FILE:tavrel-daemon-standin>"
                   "${CMAKE_SOURCE_DIR}/tests/data/wallet/password_keys.txt"
                   json_descriptions)
  set_tests_properties(functional_engine_options_shell functional_json_description_shell
                       PROPERTIES LABELS functional TIMEOUT 900)
endif()

# A Ledger-backed wallet through the program linked with the device simulator.
if(TARGET tavrel-wallet-cli-ledger-sim AND TARGET tavrel-daemon-standin)
  add_test(NAME functional_ledger_shell
           COMMAND "${TAVREL_PYTHON}" "${CMAKE_CURRENT_SOURCE_DIR}/wallet/ledger_shell_test.py"
                   "$<TARGET_FILE:tavrel-wallet-cli-ledger-sim>" "$<TARGET_FILE:tavrel-daemon-standin>"
                   "${CMAKE_SOURCE_DIR}/tests/data/wallet/password_keys.txt")
  set_tests_properties(functional_ledger_shell PROPERTIES LABELS functional TIMEOUT 900)
endif()

# The mms command through the program against the Bitmessage stand-in.
if(TARGET tavrel-wallet-cli AND TARGET tavrel-daemon-standin)
  add_test(NAME functional_mms_shell
           COMMAND "${TAVREL_PYTHON}" "${CMAKE_CURRENT_SOURCE_DIR}/wallet/mms_shell_test.py"
                   "$<TARGET_FILE:tavrel-wallet-cli>" "$<TARGET_FILE:tavrel-daemon-standin>"
                   "${CMAKE_SOURCE_DIR}/tests/data/wallet/password_keys.txt")
  set_tests_properties(functional_mms_shell PROPERTIES LABELS functional TIMEOUT 600)
endif()

# The secrets of the command line and of a configuration file in the running program's memory; a skip where the host
# does not let a process read its child's memory.
if(TARGET tavrel-wallet-cli)
  add_test(NAME functional_secret_memory_shell
           COMMAND "${TAVREL_PYTHON}" "${CMAKE_CURRENT_SOURCE_DIR}/wallet/secret_memory_test.py"
                   "$<TARGET_FILE:tavrel-wallet-cli>")
  set_tests_properties(functional_secret_memory_shell PROPERTIES LABELS functional TIMEOUT 600
                       SKIP_RETURN_CODE ${TAVREL_SKIP_RETURN_CODE})
endif()
