# Offline signing through the real program: a view-only wallet on one test node and its
# signer in another folder, the set files copied between them and read by the independent
# reader, the refusals of bad files, a hot signer, a view-only signer and a Ledger wallet.
if(TARGET tavrel-wallet-cli AND TARGET tavrel-testnode AND TARGET tavrel-wallet-cli-ledger-sim)
  add_executable(set_cipher_key ${CMAKE_CURRENT_LIST_DIR}/wallet/set_cipher_key.cpp)
  target_link_libraries(set_cipher_key PRIVATE crypto orvik)
  add_test(NAME functional_offline_shell
           COMMAND "${TAVREL_PYTHON}" "${CMAKE_CURRENT_SOURCE_DIR}/wallet/offline_shell_test.py"
                   "$<TARGET_FILE:tavrel-wallet-cli>" "$<TARGET_FILE:tavrel-testnode>"
                   "$<TARGET_FILE:tavrel-wallet-cli-ledger-sim>" "$<TARGET_FILE:set_cipher_key>")
  set_tests_properties(functional_offline_shell PROPERTIES LABELS functional TIMEOUT 1800
    ENVIRONMENT "LSAN_OPTIONS=suppressions=${CMAKE_SOURCE_DIR}/tests/data/slow_hash/lsan.supp")
endif()
