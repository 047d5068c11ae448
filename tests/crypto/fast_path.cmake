# x86-64 scanning path and its switch: differential tests against libsodium and the
# portable key operations.
target_sources(test_crypto PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/fast_path_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/fast_scan_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/batch_scan_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/owned_output_keys_test.cpp)
target_link_libraries(test_crypto PRIVATE sodium::sodium)

# The 64-bit-word field operations against OpenSSL's big numbers; the inline assembly
# needs more free registers than -O0 leaves.
if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64)$" AND CMAKE_SIZEOF_VOID_P EQUAL 8)
  target_sources(test_crypto PRIVATE ${CMAKE_CURRENT_LIST_DIR}/field_x64_words_test.cpp)
  set_source_files_properties(${CMAKE_CURRENT_LIST_DIR}/field_x64_words_test.cpp PROPERTIES COMPILE_OPTIONS -O2
    SKIP_PRECOMPILE_HEADERS ON)
endif()

# The cases that need a processor unit, one entry per unit, skipped where the host lacks it.
foreach(unit IN LISTS TAVREL_UNITS)
  string(TOLOWER "${unit}" name)
  tavrel_add_host_skip_test(test_crypto_needs_${name} COMMAND test_crypto --gtest_filter=${TAVREL_ALL_CASES_NEED_${unit}})
endforeach()

# The million-case differential runs (TAVREL_FAST_PATH_CASES scales every random test); most
# need BMI2 and ADX, so the run is skipped where they are missing.
tavrel_add_host_skip_test(test_crypto_fast_path_soak LABELS soak TIMEOUT 7200 ENV TAVREL_FAST_PATH_CASES=1000000
  COMMAND test_crypto --gtest_filter=fast_path.random*:fast_scan.random*:fast_scan.plain*)
# The batch derivation on 100,000 mixed keys (torsion parts, small-order and refused keys).
add_test(NAME test_crypto_batch_scan_soak COMMAND test_crypto --gtest_filter=batch_scan.random*)
set_tests_properties(test_crypto_batch_scan_soak PROPERTIES LABELS soak TIMEOUT 3600
  ENVIRONMENT "TAVREL_FAST_PATH_CASES=100000")

# Constant-time check of the secret-scalar paths under memcheck; built without the
# sanitizers, which valgrind cannot run beside.
find_program(TAVREL_VALGRIND valgrind)
if(TAVREL_VALGRIND AND EXISTS /usr/include/valgrind/memcheck.h
   AND CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64)$")
  add_executable(test_crypto_fast_path_ct
    ${CMAKE_CURRENT_LIST_DIR}/fast_path_ct.cpp
    ${CMAKE_SOURCE_DIR}/src/crypto/cpu_features.c
    ${CMAKE_SOURCE_DIR}/src/crypto/ed25519_x64.cpp)
  target_include_directories(test_crypto_fast_path_ct PRIVATE ${CMAKE_SOURCE_DIR}/src)
  target_compile_definitions(test_crypto_fast_path_ct PRIVATE TAVREL_HAVE_ED25519_X64=1)
  target_compile_options(test_crypto_fast_path_ct PRIVATE -fno-sanitize=all -O2)
  target_link_options(test_crypto_fast_path_ct PRIVATE -fno-sanitize=all)
  add_test(NAME test_crypto_fast_path_ct
    COMMAND ${TAVREL_VALGRIND} --quiet --error-exitcode=3 $<TARGET_FILE:test_crypto_fast_path_ct>)
  set_tests_properties(test_crypto_fast_path_ct PROPERTIES LABELS "unit;ct" TIMEOUT 600)
  # The batch derivation's field and group code, on stand-in vector primitives.
  add_executable(test_crypto_batch_scan_ct ${CMAKE_CURRENT_LIST_DIR}/batch_scan_ct.cpp)
  target_include_directories(test_crypto_batch_scan_ct PRIVATE ${CMAKE_SOURCE_DIR}/src)
  target_link_libraries(test_crypto_batch_scan_ct PRIVATE sodium::sodium)
  target_compile_options(test_crypto_batch_scan_ct PRIVATE -fno-sanitize=all -O2)
  target_link_options(test_crypto_batch_scan_ct PRIVATE -fno-sanitize=all)
  add_test(NAME test_crypto_batch_scan_ct
    COMMAND ${TAVREL_VALGRIND} --quiet --error-exitcode=3 $<TARGET_FILE:test_crypto_batch_scan_ct>)
  set_tests_properties(test_crypto_batch_scan_ct PROPERTIES LABELS "unit;ct" TIMEOUT 600)
elseif(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64)$")
  foreach(_ct test_crypto_fast_path_ct test_crypto_batch_scan_ct)
    tavrel_add_missing_tool_test(${_ct} "unit;ct" "valgrind or valgrind/memcheck.h missing: install valgrind")
  endforeach()
endif()

# The cases whose code path follows the processor probe, once more under each lower ceiling:
# the probe itself, the hashes' forms, the backend choice, the one-at-a-time path and the
# batch dispatch with the lane counts it implies. The cases that call every kernel here
# directly run in full in the entries above; the random ones run a tenth of their default
# count. Those that need a unit run under the AVX2 ceiling in entries of their own, one per
# unit it lets through, skipped where the host lacks it; the portable ceiling lets no unit
# through, and under it they would skip on every host.
set(lowered_cases cpu_ceiling.*:keccak*:form/*:code/*:field_backends.every*:field_backends.active*:fast_path.*:fast_scan.*:batch_scan.*:owned_output_keys.*)
set(lowered_leave_out batch_scan.edge_keys*:kernel/batch_kernel.subgroup_lanes*:kernel/batch_kernel.multiply_base*)
tavrel_add_lowered_runs(test_crypto
  COMMAND test_crypto --gtest_filter=${lowered_cases}-${lowered_leave_out}:${TAVREL_CASES_NEED_A_UNIT}
  ENV TAVREL_FAST_PATH_CASES=200)
foreach(unit AVX2 BMI2_ADX BMI1)
  string(TOLOWER "${unit}" name)
  # The 64-bit-word field operations take no ceiling into account; the other entries run them.
  tavrel_add_host_skip_test(test_crypto_ceiling_avx2_needs_${name} LABELS unit lowered
    ENV TAVREL_FAST_PATH_CASES=200 TAVREL_CPU_CEILING=avx2
    COMMAND test_crypto --gtest_filter=${TAVREL_ALL_CASES_NEED_${unit}}-${lowered_leave_out}:field_x64_words.*)
endforeach()
