# Daemon reply readers: binary and JSON bodies into the response records, and the
# daemon's reading of client signatures.
tavrel_add_fuzz(rpc_replies_fuzz SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/rpc_replies_fuzz.cpp LIBS rpc
  CORPUS ${CMAKE_CURRENT_SOURCE_DIR}/rpc_replies_corpus SECONDS 60)
