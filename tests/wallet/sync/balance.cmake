# Balances and unlock rules over owned-output records put straight into the engine; the
# daemon-time cases ask the scripted stand-in on loopback.
tavrel_add_test(test_wallet_balance
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/balance_test.cpp
  LIBS wallet net daemon_standin LABELS unit TIMEOUT 300)
target_include_directories(test_wallet_balance PRIVATE ${CMAKE_SOURCE_DIR}/tests/support)
