# Outside input of the checkpoint and update units: the checkpoint file, DNS
# checkpoint records, update records and the Content-Range of download replies.
tavrel_add_fuzz(checkpoint_file_fuzz SOURCES ${CMAKE_CURRENT_LIST_DIR}/checkpoint_file_fuzz.cpp LIBS checkpoints
  CORPUS ${CMAKE_CURRENT_LIST_DIR}/checkpoint_file_corpus SECONDS 60)
tavrel_add_fuzz(checkpoint_records_fuzz SOURCES ${CMAKE_CURRENT_LIST_DIR}/checkpoint_records_fuzz.cpp LIBS checkpoints
  CORPUS ${CMAKE_CURRENT_LIST_DIR}/checkpoint_records_corpus SECONDS 60)
tavrel_add_fuzz(update_records_fuzz SOURCES ${CMAKE_CURRENT_LIST_DIR}/update_records_fuzz.cpp LIBS common
  CORPUS ${CMAKE_CURRENT_LIST_DIR}/update_records_corpus SECONDS 60)
tavrel_add_fuzz(content_range_fuzz SOURCES ${CMAKE_CURRENT_LIST_DIR}/content_range_fuzz.cpp LIBS common
  CORPUS ${CMAKE_CURRENT_LIST_DIR}/content_range_corpus SECONDS 30)
