# Keccak, curve and scalar arithmetic, keys, signatures, random generator, tree hash.
target_sources(test_crypto PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/keccak_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ops_test.cpp)
target_link_libraries(test_crypto PRIVATE sodium::sodium OpenSSL::Crypto)
