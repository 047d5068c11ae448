# Daemon reply bodies into response records through the record bindings.
tavrel_add_fuzz(fuzz_rpc_reply_records
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/rpc_reply_records_fuzz.cpp
  LIBS zazorededa_basic
  CORPUS ${CMAKE_CURRENT_SOURCE_DIR}/rpc_reply_records_corpus
  SECONDS 120)
