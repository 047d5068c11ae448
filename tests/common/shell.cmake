# Message writers leave no secret in freed memory: own binary, it replaces the allocator.
tavrel_add_test(test_common_wipe SOURCES ${CMAKE_CURRENT_LIST_DIR}/message_writer_wipe_test.cpp
  LIBS common test_freed_memory_check)
