# Block-wise Base58 and its tagged, checksummed form. The checksum is Keccak from the
# crypto library (static libraries may depend on each other in a cycle).
target_sources(common PRIVATE ${CMAKE_CURRENT_LIST_DIR}/base58.cpp)
target_link_libraries(common PUBLIC crypto)
