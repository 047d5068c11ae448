# Wallet files and their formats: the pieces of the keys file, the cache record and its
# entries, the wallet's records and their binary form, the hash chain of scanned block
# ids, and the JSON description of a wallet to create.
target_sources(wallet PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/hashchain.cpp
  ${CMAKE_CURRENT_LIST_DIR}/keys_file.cpp
  ${CMAKE_CURRENT_LIST_DIR}/wallet_records.cpp
  ${CMAKE_CURRENT_LIST_DIR}/wallet_records_binary.cpp
  ${CMAKE_CURRENT_LIST_DIR}/wallet_cache_record.cpp
  ${CMAKE_CURRENT_LIST_DIR}/wallet_description.cpp)
target_link_libraries(wallet PUBLIC serialization crypto ringct zazorededa_basic)
