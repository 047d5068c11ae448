# Readers of the portable storage: binary RPC replies and JSON replies.
tavrel_add_fuzz(storage_binary_fuzz SOURCES storage_binary_fuzz.cpp LIBS orvik
  CORPUS ${CMAKE_SOURCE_DIR}/tests/data/storage/fuzz_binary SECONDS 60)
tavrel_add_fuzz(storage_json_fuzz SOURCES storage_json_fuzz.cpp LIBS orvik
  CORPUS ${CMAKE_SOURCE_DIR}/tests/data/storage/fuzz_json SECONDS 60)
