# A send's record on disk: the sender killed with SIGKILL right after each send line, then
# reopened, on one test node; replies lost or spoiled by a proxy after the node took the
# transaction, and a request the proxy never forwarded; the one-shot exit statuses; and the
# sender killed at each file step of its send and at the relay; Ctrl-C on a stalled link (at
# start-up, in a transfer, after its first requests, in a held relay), Ctrl-C at the
# transfer's question, balance while the automatic refresh is held (also when what is held is
# the first TLS handshake to a TLS-only node), a TLS-only node reached after its first
# connection was dropped, a refused certificate named, and a transfer and a refresh while only
# the automatic refresh's connection is held, brought on by the clock shim. One round of each send and
# the kill loop of a transfer in the default set; six rounds of each send (24 kills) and the
# kill loop of every kind of send under the crash label.
if(TARGET tavrel-wallet-cli AND TARGET tavrel-testnode)
  # The shims are made in another folder, later in the walk: their file names resolve at generation.
  set(_send_record_args
      "$<TARGET_FILE:tavrel-wallet-cli>" "$<TARGET_FILE:tavrel-testnode>"
      "$<TARGET_FILE:test_fsync_fault_shim>" "$<TARGET_FILE:test_clock_ahead_shim>")
  add_test(NAME functional_send_record_shell
           COMMAND "${TAVREL_PYTHON}" "${CMAKE_CURRENT_SOURCE_DIR}/wallet/send_record_shell_test.py"
                   ${_send_record_args} 1 reply kill-short)
  set_tests_properties(functional_send_record_shell PROPERTIES LABELS functional TIMEOUT 1800
    ENVIRONMENT "LSAN_OPTIONS=suppressions=${CMAKE_SOURCE_DIR}/tests/data/slow_hash/lsan.supp")
  # Every command of "help all", exit and the end of input, each behind the automatic
  # refresh's dead connection: an entry of its own, so that it runs beside the others.
  add_test(NAME functional_shell_behind_dead_refresh
           COMMAND "${TAVREL_PYTHON}" "${CMAKE_CURRENT_SOURCE_DIR}/wallet/send_record_shell_test.py"
                   ${_send_record_args} 0 console)
  set_tests_properties(functional_shell_behind_dead_refresh PROPERTIES LABELS functional TIMEOUT 1800
    ENVIRONMENT "LSAN_OPTIONS=suppressions=${CMAKE_SOURCE_DIR}/tests/data/slow_hash/lsan.supp")
  add_test(NAME functional_send_record_shell_crash
           COMMAND "${TAVREL_PYTHON}" "${CMAKE_CURRENT_SOURCE_DIR}/wallet/send_record_shell_test.py"
                   ${_send_record_args} 6 kill-all)
  set_tests_properties(functional_send_record_shell_crash PROPERTIES LABELS crash TIMEOUT 7200
    ENVIRONMENT "LSAN_OPTIONS=suppressions=${CMAKE_SOURCE_DIR}/tests/data/slow_hash/lsan.supp")
endif()
