# The summary question over loaded transaction sets.
target_sources(test_zurezudozaza PRIVATE ${CMAKE_CURRENT_LIST_DIR}/loaded_set_summary_test.cpp)
# What the prompt shows of a daemon that answers, refuses or runs out of time.
target_sources(test_zurezudozaza PRIVATE ${CMAKE_CURRENT_LIST_DIR}/prompt_daemon_view_test.cpp)
# The wallet backend on real engines: the set command, passwords, seeds and keys, the daemon
# commands, the ring member display, the files commands could not write.
tavrel_add_test(test_zurezudozaza_engine
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/set_command_test.cpp ${CMAKE_CURRENT_LIST_DIR}/engine_commands_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/hw_commands_test.cpp ${CMAKE_CURRENT_LIST_DIR}/refresh_commands_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ring_members_test.cpp ${CMAKE_CURRENT_LIST_DIR}/address_commands_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/proof_commands_test.cpp ${CMAKE_CURRENT_LIST_DIR}/key_image_commands_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/unmixable_sweep_test.cpp ${CMAKE_CURRENT_LIST_DIR}/multisig_commands_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/relay_failure_test.cpp ${CMAKE_CURRENT_LIST_DIR}/command_gates_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/unwritable_files_test.cpp
  LIBS zurezudozaza_shell wallet net daemon_standin TIMEOUT 900)
target_include_directories(test_zurezudozaza_engine PRIVATE "${CMAKE_SOURCE_DIR}/tests")
# The mms command over a real engine, the Bitmessage stand-in and the idle thread on a
# virtual clock.
tavrel_add_test(test_zurezudozaza_mms
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/mms_commands_test.cpp
  LIBS zurezudozaza_shell wallet net TIMEOUT 300)
target_include_directories(test_zurezudozaza_mms PRIVATE "${CMAKE_SOURCE_DIR}/tests")
# The balance summary, the account tables, the transfer history and the output controls over a
# real engine with records put in.
tavrel_add_test(test_zurezudozaza_balance
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/balance_printer_test.cpp ${CMAKE_CURRENT_LIST_DIR}/output_controls_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/history_commands_test.cpp
  LIBS zurezudozaza_shell wallet net ${CMAKE_DL_LIBS} TIMEOUT 300
  ENV "GTEST_FILTER=-history_crash.*:outputs_export_crash.*")
# The output export and import commands.
target_sources(test_zurezudozaza_balance PRIVATE ${CMAKE_CURRENT_LIST_DIR}/outputs_exchange_commands_test.cpp)
target_include_directories(test_zurezudozaza_balance PRIVATE "${CMAKE_SOURCE_DIR}/tests")
# The history export killed before each of its file steps (the fsync fault shim counts them).
add_test(NAME test_zurezudozaza_history_crash COMMAND test_zurezudozaza_balance "--gtest_filter=history_crash.*")
set_tests_properties(test_zurezudozaza_history_crash PROPERTIES LABELS "functional;crash" TIMEOUT 300
  ENVIRONMENT "LD_PRELOAD=$<TARGET_FILE:test_fsync_fault_shim>")
set_property(TEST test_zurezudozaza_history_crash APPEND PROPERTY ENVIRONMENT_MODIFICATION
  "ASAN_OPTIONS=string_append::verify_asan_link_order=0")
add_dependencies(test_zurezudozaza_balance test_fsync_fault_shim)
# The output export killed before each of its file steps, the same way.
add_test(NAME test_zurezudozaza_outputs_crash COMMAND test_zurezudozaza_balance "--gtest_filter=outputs_export_crash.*")
set_tests_properties(test_zurezudozaza_outputs_crash PROPERTIES LABELS "functional;crash" TIMEOUT 300
  ENVIRONMENT "LD_PRELOAD=$<TARGET_FILE:test_fsync_fault_shim>")
set_property(TEST test_zurezudozaza_outputs_crash APPEND PROPERTY ENVIRONMENT_MODIFICATION
  "ASAN_OPTIONS=string_append::verify_asan_link_order=0")
# The OpenAlias question through "address_book add", against NSD on port 53 of loopback.
tavrel_add_test(test_zurezudozaza_openalias
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/openalias_question_test.cpp
  LIBS zurezudozaza_shell wallet net LABELS functional TIMEOUT 300 WRAPPER ${TAVREL_WITH_PORT_53})
target_include_directories(test_zurezudozaza_openalias PRIVATE "${CMAKE_SOURCE_DIR}/tests"
  "${CMAKE_SOURCE_DIR}/tests/support" "${CMAKE_SOURCE_DIR}/tests/common")
# The round-1 key-exchange texts (and, from the lines' fragment, the transaction key text) read
# for in every freed heap block: its own binary, as the freed-memory check replaces the global
# allocator.
tavrel_add_test(test_zurezudozaza_wipe
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/multisig_text_wipe_test.cpp
  LIBS zurezudozaza_shell wallet net multisig test_freed_memory_check TIMEOUT 120)
target_include_directories(test_zurezudozaza_wipe PRIVATE "${CMAKE_SOURCE_DIR}/tests")
