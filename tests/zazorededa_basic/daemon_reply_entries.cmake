# Shared daemon reply entries and the multisig transport message in their stored forms.
target_sources(test_zazorededa_basic PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/daemon_reply_entries_test.cpp)
target_sources(test_zazorededa_basic PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/transport_message_test.cpp)
