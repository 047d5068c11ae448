# The engine's daemon link against the scripted stand-in, and wallet creation (files read
# back by the independent reader script and the LMDB tools).
tavrel_add_test(test_wallet_engine_link
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/../engine/engine_daemon_test.cpp ${CMAKE_CURRENT_LIST_DIR}/engine_generate_test.cpp
  LIBS wallet net daemon_standin LABELS functional TIMEOUT 600)
target_include_directories(test_wallet_engine_link PRIVATE ${CMAKE_SOURCE_DIR}/tests/support)
# The engine's options and factories; the pinned-certificate case puts socat's TLS end in
# front of the stand-in daemon.
tavrel_add_test(test_wallet_factories
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/engine_factories_test.cpp ${CMAKE_CURRENT_LIST_DIR}/engine_factories_tls_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/engine_json_test.cpp ${CMAKE_CURRENT_LIST_DIR}/engine_restore_date_test.cpp
  LIBS wallet net daemon_standin LABELS functional TIMEOUT 1800)
target_include_directories(test_wallet_factories PRIVATE ${CMAKE_SOURCE_DIR}/tests/support)
