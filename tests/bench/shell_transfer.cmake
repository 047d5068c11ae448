# The shell's transfer command through the real program, as a user runs it: a wallet with a
# password against the test node on the spendable chain, from the command line to
# "submitted".
include(${CMAKE_SOURCE_DIR}/tests/support/spend_chain.cmake)
add_test(NAME bench_shell_transfer
         COMMAND "${TAVREL_PYTHON}" "${CMAKE_CURRENT_LIST_DIR}/shell_transfer_bench.py"
                 "$<TARGET_FILE:tavrel-wallet-cli>" "$<TARGET_FILE:tavrel-testnode>" ${TAVREL_SPEND_CHAIN_DIR})
set_tests_properties(bench_shell_transfer PROPERTIES LABELS bench TIMEOUT 1800 FIXTURES_REQUIRED spend_chain
  ENVIRONMENT "LSAN_OPTIONS=suppressions=${CMAKE_SOURCE_DIR}/tests/data/slow_hash/lsan.supp")
