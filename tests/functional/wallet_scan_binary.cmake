# Scanning through the real program against the test node: subaddress payments, pool
# payments, scan_tx, a seed restore, Ctrl-C during a refresh and during one that waits for the
# automatic refresh, daemon failures, the prompt of a node whose replies come late.
# After testnode.cmake (fragments go in name order), which makes the spend maker.
if(TARGET tavrel-wallet-cli AND TARGET tavrel-testnode AND TARGET testnode_spend_maker AND TARGET tavrel-daemon-standin)
  add_test(NAME functional_scan_binary
           COMMAND "${TAVREL_PYTHON}" "${CMAKE_CURRENT_SOURCE_DIR}/wallet/scan_binary_test.py"
                   "$<TARGET_FILE:tavrel-wallet-cli>" "$<TARGET_FILE:tavrel-testnode>"
                   "$<TARGET_FILE:testnode_spend_maker>" "$<TARGET_FILE:tavrel-daemon-standin>"
                   "$<TARGET_FILE:test_clock_ahead_shim>")
  set_tests_properties(functional_scan_binary PROPERTIES LABELS functional TIMEOUT 1800
    ENVIRONMENT "LSAN_OPTIONS=suppressions=${CMAKE_SOURCE_DIR}/tests/data/slow_hash/lsan.supp")
endif()
