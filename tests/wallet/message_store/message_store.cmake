# The multisig message store: options, records, the encrypted file and the engine's use
# of it (files read back by the independent reader script).
# The signer and message tables and the transporter run against the Bitmessage stand-in
# (a Python process per case, no wallet).
tavrel_add_test(test_message_store
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/message_store_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/message_store_signers_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/message_store_messages_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/message_transporter_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/message_store_exchange_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/message_store_next_step_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/message_store_damage_test.cpp
  LIBS wallet net LABELS unit TIMEOUT 300)
target_include_directories(test_message_store PRIVATE ${CMAKE_SOURCE_DIR}/tests)
# The engine's use of the store, with the files read and written by the independent script.
tavrel_add_test(test_wallet_message_store
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/../cosign/engine_message_store_test.cpp
  LIBS wallet net LABELS functional TIMEOUT 600)
target_include_directories(test_wallet_message_store PRIVATE ${CMAKE_SOURCE_DIR}/tests)

# The generator of the older store files: Boost's portable archive over its own records.
# Needs Boost's portable archive example (libboost1.74-doc); its entry fails without it.
set(_mms_boost_portable_example "/usr/share/doc/libboost1.74-doc/examples/libs/serialization/example")
if(EXISTS "${_mms_boost_portable_example}/portable_binary_oarchive.cpp")
  find_package(Boost REQUIRED COMPONENTS serialization)
  find_package(OpenSSL REQUIRED)
  add_executable(make_mms_fixtures
    ${CMAKE_SOURCE_DIR}/tests/data/wallet/mms/make_mms_fixtures.cpp
    ${_mms_boost_portable_example}/portable_binary_oarchive.cpp)
  # Boost's example is not our code: its warnings are not ours to mend, nor to fail on.
  set_source_files_properties(${_mms_boost_portable_example}/portable_binary_oarchive.cpp PROPERTIES COMPILE_OPTIONS -w)
  target_include_directories(make_mms_fixtures SYSTEM PRIVATE ${_mms_boost_portable_example})
  target_link_libraries(make_mms_fixtures PRIVATE Boost::serialization OpenSSL::Crypto test_paths)
  add_test(NAME mms_fixtures_reproduce
    COMMAND ${CMAKE_COMMAND} -DGENERATOR=$<TARGET_FILE:make_mms_fixtures>
            -DFIXTURES=${CMAKE_SOURCE_DIR}/tests/data/wallet/mms
            -DSCRATCH=${CMAKE_CURRENT_BINARY_DIR}/mms_fixtures_check
            -P ${CMAKE_SOURCE_DIR}/tests/data/wallet/legacy/check_fixtures.cmake)
  set_tests_properties(mms_fixtures_reproduce PROPERTIES LABELS unit TIMEOUT 300)
else()
  tavrel_add_missing_tool_test(mms_fixtures_reproduce unit "Boost's portable archive example missing: install libboost1.74-doc")
endif()

# Compiled on their own: in the shared batches they would move every later suite into
# another batch, where file-local helpers of different suites meet.
set_source_files_properties(
  ${CMAKE_CURRENT_LIST_DIR}/message_store_signers_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/message_store_messages_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/message_transporter_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/message_store_exchange_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/message_store_next_step_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/message_store_damage_test.cpp
  PROPERTIES TAVREL_COMPILE_ALONE ON)
