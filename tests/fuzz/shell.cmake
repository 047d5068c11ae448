tavrel_add_fuzz(shell_values_fuzz SOURCES ${CMAKE_CURRENT_LIST_DIR}/shell_values_fuzz.cpp LIBS zurezudozaza_shell
  CORPUS ${CMAKE_CURRENT_LIST_DIR}/shell_values_corpus SECONDS 60)
tavrel_add_fuzz(ring_lines_fuzz SOURCES ${CMAKE_CURRENT_LIST_DIR}/ring_lines_fuzz.cpp LIBS zurezudozaza_shell
  CORPUS ${CMAKE_CURRENT_LIST_DIR}/ring_lines_corpus SECONDS 60)
tavrel_add_fuzz(mms_words_fuzz SOURCES ${CMAKE_CURRENT_LIST_DIR}/mms_words_fuzz.cpp LIBS zurezudozaza_shell
  CORPUS ${CMAKE_CURRENT_LIST_DIR}/mms_words_corpus SECONDS 60)
