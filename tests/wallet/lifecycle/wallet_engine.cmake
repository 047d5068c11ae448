# The engine object itself: lifecycle, callbacks, key protection, files and the keys file.
tavrel_add_test(test_wallet_engine
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/../engine/engine_lifecycle_test.cpp ${CMAKE_CURRENT_LIST_DIR}/engine_keys_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/../engine/engine_user_data_test.cpp ${CMAKE_CURRENT_LIST_DIR}/../engine/engine_subaddress_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/../engine/engine_uri_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/../sync/engine_payment_history_test.cpp ${CMAKE_CURRENT_LIST_DIR}/engine_derivation_count_test.cpp
  LIBS wallet net LABELS unit TIMEOUT 900)
# Files read back by another process and by the independent reader script.
tavrel_add_test(test_wallet_files
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/engine_files_test.cpp ${CMAKE_CURRENT_LIST_DIR}/engine_keys_file_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/engine_keys_load_test.cpp ${CMAKE_CURRENT_LIST_DIR}/engine_cache_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/engine_file_safety_test.cpp
  LIBS wallet net LABELS functional TIMEOUT 1500)
# Writers killed with SIGKILL at random moments, hundreds of times: slow, run on its own;
# and moves killed before each file step, which the fsync fault shim counts and logs.
tavrel_add_test(test_wallet_crash
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/engine_crash_test.cpp ${CMAKE_CURRENT_LIST_DIR}/engine_move_steps_test.cpp
  LIBS wallet net ${CMAKE_DL_LIBS} LABELS crash TIMEOUT 1800
  ENV "LD_PRELOAD=$<TARGET_FILE:test_fsync_fault_shim>")
add_dependencies(test_wallet_crash test_fsync_fault_shim)
# A few rounds of the same in the default set. The two writer cases that count how many
# different contents their kills landed on need the full rounds, so they stay out of it.
add_test(NAME test_wallet_crash_short COMMAND test_wallet_crash
  "--gtest_filter=-keys_file_crash.killed_writer_leaves_old_or_new_content:message_store_crash.killed_writer_leaves_old_or_new_store")
set_tests_properties(test_wallet_crash_short PROPERTIES LABELS functional TIMEOUT 900
  ENVIRONMENT "TAVREL_CRASH_ROUNDS=8;LD_PRELOAD=$<TARGET_FILE:test_fsync_fault_shim>")
foreach(_crash_test test_wallet_crash test_wallet_crash_short)
  set_property(TEST ${_crash_test} APPEND PROPERTY ENVIRONMENT_MODIFICATION
    "ASAN_OPTIONS=string_append::verify_asan_link_order=0")
endforeach()
# The key record's trees and bytes, read for the secret keys as they are freed: its own
# binary, as the freed-memory check replaces the global allocator.
tavrel_add_test(test_wallet_keys_record_wipe
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/../files/keys_record_wipe_test.cpp
  LIBS wallet test_freed_memory_check LABELS unit TIMEOUT 120)
