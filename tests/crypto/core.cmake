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

# Secret-dependent branches and indices, under valgrind, on the plain curve build.
include(tavrel_ct)
add_executable(crypto_ct_check ${CMAKE_CURRENT_LIST_DIR}/ct_check.c)
target_link_libraries(crypto_ct_check PRIVATE ct_plain_curve)
add_test(NAME crypto_ct_check COMMAND ${CMAKE_CURRENT_LIST_DIR}/run_ct_check.sh $<TARGET_FILE:crypto_ct_check>)
set_tests_properties(crypto_ct_check PROPERTIES LABELS "unit;ct" SKIP_RETURN_CODE 77 TIMEOUT 600)

# Seeding failure stops the program before main.
add_executable(crypto_seed_check ${CMAKE_CURRENT_LIST_DIR}/seed_check_main.cpp)
target_link_libraries(crypto_seed_check PRIVATE crypto)
add_test(NAME crypto_seed_check COMMAND ${CMAKE_CURRENT_LIST_DIR}/run_seed_check.sh $<TARGET_FILE:crypto_seed_check>)
set_tests_properties(crypto_seed_check PROPERTIES LABELS unit SKIP_RETURN_CODE 77 TIMEOUT 60)
