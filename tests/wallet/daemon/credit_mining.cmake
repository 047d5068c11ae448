# Credit mining and paid calls of the engine against the stand-in daemon, with
# real slow hashes in the nonce search. librandomx's own leak on a failed
# large-page allocation is suppressed as in the crypto suites.
tavrel_add_test(test_wallet_credit_mining
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/rpc_payments_test.cpp
  LIBS wallet daemon_standin LABELS functional TIMEOUT 600
  ENV LSAN_OPTIONS=suppressions=${CMAKE_SOURCE_DIR}/tests/data/slow_hash/lsan.supp)
target_include_directories(test_wallet_credit_mining PRIVATE ${CMAKE_SOURCE_DIR}/tests/support)
