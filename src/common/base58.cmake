# Block-wise Base58 and its tagged, checksummed form (Keccak checksum).
target_sources(common PRIVATE ${CMAKE_CURRENT_LIST_DIR}/base58.cpp)
target_link_libraries(common PUBLIC keccak)
