# Records multisig co-signers exchange, and the reader of a multisig wallet's restore blob.
target_sources(wallet PRIVATE ${CMAKE_CURRENT_LIST_DIR}/multisig_records.cpp)
target_link_libraries(wallet PUBLIC serialization crypto ringct zazorededa_basic)
# The plaintext of a multisig info export (header and records).
target_sources(wallet PRIVATE ${CMAKE_CURRENT_LIST_DIR}/multisig_info_file.cpp)
