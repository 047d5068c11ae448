# The lines the shell prints: fee backlog, single transfers, ring files, the transfer history
# and its CSV rows.
target_sources(test_zurezudozaza PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/fee_backlog_lines_test.cpp ${CMAKE_CURRENT_LIST_DIR}/single_transfer_lines_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ring_file_lines_test.cpp ${CMAKE_CURRENT_LIST_DIR}/transfer_history_lines_test.cpp)
# The transaction key text, in the freed-memory suite the commands' fragment makes.
target_sources(test_zurezudozaza_wipe PRIVATE ${CMAKE_CURRENT_LIST_DIR}/tx_key_text_wipe_test.cpp)
