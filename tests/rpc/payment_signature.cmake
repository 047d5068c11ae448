# Client signature: libsodium for the public key, Cryptodome and the curve model for the check.
target_sources(test_rpc PRIVATE ${CMAKE_CURRENT_LIST_DIR}/payment_signature_test.cpp)
target_link_libraries(test_rpc PRIVATE sodium::sodium)
