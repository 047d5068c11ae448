# Binary forms of the wallet's files: the cache record and its entries, multisig records
# and the hash chain of scanned block ids.
target_sources(wallet PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/hashchain.cpp
  ${CMAKE_CURRENT_LIST_DIR}/multisig_records.cpp
  ${CMAKE_CURRENT_LIST_DIR}/wallet_records_binary.cpp
  ${CMAKE_CURRENT_LIST_DIR}/wallet_cache_record.cpp)
target_link_libraries(wallet PUBLIC serialization crypto ringct zazorededa_basic)
