# The engine's decoding of "/gettransactions" entries from a daemon.
tavrel_add_fuzz(pool_entry_fuzz SOURCES ${CMAKE_CURRENT_LIST_DIR}/pool_entry_fuzz.cpp LIBS wallet
  CORPUS ${CMAKE_CURRENT_LIST_DIR}/pool_entry_corpus SECONDS 60)
target_include_directories(pool_entry_fuzz PRIVATE ${CMAKE_SOURCE_DIR}/tests/support)
