# Binary forms of the wallet's files: cache record and entries, multisig records, hash chain.
tavrel_add_test(test_wallet_file_records
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/wallet_cache_record_test.cpp ${CMAKE_CURRENT_LIST_DIR}/wallet_records_binary_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/packed_prefix_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/../multisig/multisig_records_test.cpp ${CMAKE_CURRENT_LIST_DIR}/hashchain_test.cpp
  LIBS wallet)
