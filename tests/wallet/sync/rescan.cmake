# Rescans over records put straight into the engine; spent-status and targeted-scan
# requests answered by the scripted stand-in on loopback.
tavrel_add_test(test_wallet_rescan
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/rescan_test.cpp
  LIBS wallet net daemon_standin LABELS unit TIMEOUT 300)
target_include_directories(test_wallet_rescan PRIVATE ${CMAKE_SOURCE_DIR}/tests/support)
