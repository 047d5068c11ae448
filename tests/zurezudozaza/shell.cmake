target_sources(test_zurezudozaza PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/command_table_test.cpp ${CMAKE_CURRENT_LIST_DIR}/idle_lock_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/message_writer_test.cpp ${CMAKE_CURRENT_LIST_DIR}/signal_input_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/network_type_test.cpp ${CMAKE_CURRENT_LIST_DIR}/password_request_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/shell_events_test.cpp ${CMAKE_CURRENT_LIST_DIR}/program_options_test.cpp)
target_include_directories(test_zurezudozaza PRIVATE "${CMAKE_SOURCE_DIR}/tests")
