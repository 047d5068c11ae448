# HTTP request reader of the daemon stand-in: it reads whatever a client sends.
tavrel_add_fuzz(fuzz_daemon_standin_request
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/daemon_standin_request_fuzz.cpp
  LIBS daemon_standin
  CORPUS ${CMAKE_CURRENT_SOURCE_DIR}/daemon_standin_request_corpus
  SECONDS 60)
# The stand-in's light-wallet server: request bodies from any client.
tavrel_add_fuzz(fuzz_daemon_standin_light_wallet
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/daemon_standin_light_wallet_fuzz.cpp
  LIBS daemon_standin
  CORPUS ${CMAKE_CURRENT_SOURCE_DIR}/daemon_standin_light_wallet_corpus
  SECONDS 60)
target_link_libraries(fuzz_daemon_standin_light_wallet PRIVATE test_paths)
