tavrel_add_fuzz(hid_reply_fuzz SOURCES ${CMAKE_CURRENT_LIST_DIR}/hid_reply_fuzz.cpp LIBS device
  CORPUS ${CMAKE_CURRENT_LIST_DIR}/hid_reply_corpus SECONDS 60)
