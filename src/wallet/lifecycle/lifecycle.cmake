# The engine's life: key protection, file names and locks, the keys file, the cache file,
# making a wallet, the factories and the JSON description, and reading older caches.
target_sources(wallet PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/keys.cpp
  ${CMAKE_CURRENT_LIST_DIR}/wallet_files.cpp
  ${CMAKE_CURRENT_LIST_DIR}/keys_file_io.cpp
  ${CMAKE_CURRENT_LIST_DIR}/cache_file.cpp
  ${CMAKE_CURRENT_LIST_DIR}/generate.cpp
  ${CMAKE_CURRENT_LIST_DIR}/factories.cpp
  ${CMAKE_CURRENT_LIST_DIR}/json_description.cpp
  ${CMAKE_CURRENT_LIST_DIR}/legacy_cache.cpp)
# The packaged JSON parser adds an offset to its empty stack's null pointer on its first
# push (never dereferenced); clang's sanitizer stops there, so that one check is left out
# of the unit that parses keys documents.
if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  set_source_files_properties(${CMAKE_CURRENT_LIST_DIR}/keys_file_io.cpp PROPERTIES
    COMPILE_OPTIONS -fno-sanitize=pointer-overflow)
endif()
