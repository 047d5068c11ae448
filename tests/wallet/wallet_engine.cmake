# The engine object itself: lifecycle, callbacks, key protection, files and the keys file.
tavrel_add_test(test_wallet_engine
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/engine_lifecycle_test.cpp ${CMAKE_CURRENT_LIST_DIR}/engine_keys_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/engine_user_data_test.cpp ${CMAKE_CURRENT_LIST_DIR}/engine_subaddress_test.cpp
  LIBS wallet net LABELS unit TIMEOUT 900)
# Files read back by another process and by the independent reader script.
tavrel_add_test(test_wallet_files
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/engine_files_test.cpp ${CMAKE_CURRENT_LIST_DIR}/engine_keys_file_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/engine_keys_load_test.cpp ${CMAKE_CURRENT_LIST_DIR}/engine_cache_test.cpp
  LIBS wallet net LABELS functional TIMEOUT 1500)
# Writers killed with SIGKILL at random moments, hundreds of times: slow, run on its own.
tavrel_add_test(test_wallet_crash
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/engine_crash_test.cpp
  LIBS wallet net LABELS crash TIMEOUT 1800)
