# Keccak, curve and scalar arithmetic, keys, signatures, random generator, tree hash.
target_sources(test_crypto PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/cpu_ceiling_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/keccak_lanes_test.cpp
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
set_tests_properties(crypto_ct_check PROPERTIES LABELS "unit;ct" TIMEOUT 600)
# The same on the portable field backend (the entry above takes the x86-64 one where it runs).
add_test(NAME crypto_ct_check_portable_field
  COMMAND ${CMAKE_CURRENT_LIST_DIR}/run_ct_check.sh $<TARGET_FILE:crypto_ct_check>)
set_tests_properties(crypto_ct_check_portable_field PROPERTIES LABELS "unit;ct" TIMEOUT 600
  ENVIRONMENT "TAVREL_PORTABLE_FIELD=1")

# A transaction's own generator stream, seeded from a state marked secret.
add_executable(random_stream_ct_check ${CMAKE_CURRENT_LIST_DIR}/random_stream_ct_check.cpp
  ${CMAKE_SOURCE_DIR}/src/crypto/random.cpp)
target_link_libraries(random_stream_ct_check PRIVATE ct_plain_ringct)
target_include_directories(random_stream_ct_check PRIVATE ${CMAKE_SOURCE_DIR}/tests/support)
add_test(NAME random_stream_ct_check
  COMMAND ${CMAKE_CURRENT_LIST_DIR}/run_ct_check.sh $<TARGET_FILE:random_stream_ct_check>)
set_tests_properties(random_stream_ct_check PROPERTIES LABELS "unit;ct" TIMEOUT 300)

# Seeding failure stops the program before main.
# /dev/urandom is swapped by a preloaded shim, not a mount: no namespaces needed. No
# sanitizers in the shim: it loads before the ASan runtime, which the script tells ASan to accept.
add_executable(crypto_seed_check ${CMAKE_CURRENT_LIST_DIR}/seed_check_main.cpp)
target_link_libraries(crypto_seed_check PRIVATE crypto)
add_library(test_urandom_redirect_shim MODULE ${CMAKE_CURRENT_LIST_DIR}/urandom_redirect_shim.c)
target_compile_options(test_urandom_redirect_shim PRIVATE -fno-sanitize=all)
target_link_options(test_urandom_redirect_shim PRIVATE -fno-sanitize=all)
target_link_libraries(test_urandom_redirect_shim PRIVATE ${CMAKE_DL_LIBS})
add_dependencies(crypto_seed_check test_urandom_redirect_shim)
add_test(NAME crypto_seed_check COMMAND ${CMAKE_CURRENT_LIST_DIR}/run_seed_check.sh
  $<TARGET_FILE:crypto_seed_check> $<TARGET_FILE:test_urandom_redirect_shim>)
set_tests_properties(crypto_seed_check PROPERTIES LABELS unit TIMEOUT 60)

# Both field/group backends against the previous ten-limb code (tests/crypto/reference_field25).
add_library(reference_field25 STATIC
  ${CMAKE_CURRENT_LIST_DIR}/reference_field25/field25_ops.c
  ${CMAKE_CURRENT_LIST_DIR}/reference_field25/field25_constants.c)
target_include_directories(reference_field25 PUBLIC ${CMAKE_CURRENT_LIST_DIR}/reference_field25)
target_sources(test_crypto PRIVATE ${CMAKE_CURRENT_LIST_DIR}/field_backends_test.cpp)
target_link_libraries(test_crypto PRIVATE reference_field25)
# The key-operation vector suites once more on the portable backend (the default entries
# take the x86-64 one where it runs); the comparison above covers the rest.
add_test(NAME test_crypto_portable_field
  COMMAND test_crypto --gtest_filter=ops_*:hash_to_point.*:keys.*:signature.*:ring_signature.*:tx_proof.*:field_backends.active*:batch_scan.*-${TAVREL_BATCH_CASES_NEED_BMI2_ADX})
set_tests_properties(test_crypto_portable_field PROPERTIES LABELS unit TIMEOUT 600
  ENVIRONMENT "TAVREL_PORTABLE_FIELD=1")
# Its batch cases that need a processor unit (each kernel called directly among them), skipped
# where the host lacks it.
foreach(unit IN LISTS TAVREL_BATCH_UNITS)
  string(TOLOWER "${unit}" name)
  tavrel_add_host_skip_test(test_crypto_portable_field_needs_${name} ENV TAVREL_PORTABLE_FIELD=1
    COMMAND test_crypto --gtest_filter=${TAVREL_BATCH_CASES_NEED_${unit}})
endforeach()
