# HTTP request reader of the daemon stand-in: it reads whatever a client sends.
tavrel_add_fuzz(fuzz_daemon_standin_request
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/daemon_standin_request_fuzz.cpp
  LIBS daemon_standin
  CORPUS ${CMAKE_CURRENT_SOURCE_DIR}/daemon_standin_request_corpus
  SECONDS 60)
