# Keccak, curve and scalar arithmetic, keys, signatures, random generator, tree hash.
target_sources(test_crypto PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/keccak_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ops_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/hash_to_point_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/keys_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/signature_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/random_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tree_hash_test.cpp)
target_link_libraries(test_crypto PRIVATE sodium::sodium OpenSSL::Crypto)
