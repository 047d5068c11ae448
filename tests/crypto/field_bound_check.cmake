# The curve suites and the curve backend fuzz corpus on field units built with their limb
# bound checks (src/crypto/field_bound_check.h). Only the field units are compiled again: the
# program links them as objects before the crypto archive, which then gives every other unit
# and never its own copy of these (they define the same symbols, and nothing else).
set(_field_units ${CMAKE_SOURCE_DIR}/src/crypto/curve_51.c)
# The batch kernels that crypto has (src/crypto/fast_path.cmake).
foreach(kernel IFMA AVX512 AVX2)
  if(TAVREL_CXX_HAS_${kernel})
    string(TOLOWER "${kernel}" unit)
    list(APPEND _field_units ${CMAKE_SOURCE_DIR}/src/crypto/batch_scan_${unit}.cpp)
  endif()
endforeach()
add_library(crypto_field_units_bound_checked OBJECT ${_field_units})
# The build's own options, not the test code's (-O0, no sanitizers): this is code under test.
set_property(TARGET crypto_field_units_bound_checked PROPERTY COMPILE_OPTIONS "${inherited_compile_options}")
target_compile_definitions(crypto_field_units_bound_checked PRIVATE TAVREL_FIELD_BOUND_CHECK=1)
target_include_directories(crypto_field_units_bound_checked PRIVATE ${CMAKE_SOURCE_DIR}/src)
set(_kernel_flags_ifma -mavx512f -mavx512ifma)
set(_kernel_flags_avx512 -mavx512f)
set(_kernel_flags_avx2 -mavx2)
foreach(unit ifma avx512 avx2)
  # The extra options of crypto's off-path copies (the top CMakeLists.txt), here for all
  # three: only this suite runs these copies, and it is their checks it wants, not their
  # speed. The AVX-512F copy compiles in a quarter of the time at -O1.
  if(_tavrel_lane_flags)
    list(APPEND _kernel_flags_${unit} ${_tavrel_lane_flags})
  endif()
  set_source_files_properties(${CMAKE_SOURCE_DIR}/src/crypto/batch_scan_${unit}.cpp PROPERTIES
    COMPILE_OPTIONS "${_kernel_flags_${unit}}")
endforeach()

# In a build of shared libraries the crypto archive is the shared library's objects archived
# (cmake/tavrel_static_programs.cmake): a shared crypto would keep its own copies in use.
set(_crypto_for_checks crypto)
if(TAVREL_SHARED_LIBS)
  include(tavrel_static_programs)
  tavrel_archive_twin(crypto _crypto_for_checks)
endif()
tavrel_add_test(test_crypto_field_bounds ALONE TIMEOUT 600
  SOURCES $<TARGET_OBJECTS:crypto_field_units_bound_checked>
    ${CMAKE_CURRENT_LIST_DIR}/ops_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/hash_to_point_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/keys_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/signature_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/field_backends_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/batch_scan_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/field_bound_corpus_test.cpp
    ${CMAKE_SOURCE_DIR}/tests/fuzz/curve_backends_fuzz.cpp
  LIBS ${_crypto_for_checks} reference_field25 sodium::sodium OpenSSL::Crypto
  ENV TAVREL_PORTABLE_FIELD=1 FILTER -kernel/batch_kernel.*:${TAVREL_BATCH_CASES_NEED_BMI2_ADX})
# Its batch cases that need a processor unit (each kernel called directly among them), skipped
# where the host lacks it.
foreach(unit IN LISTS TAVREL_BATCH_UNITS)
  string(TOLOWER "${unit}" name)
  tavrel_add_host_skip_test(test_crypto_field_bounds_needs_${name} ENV TAVREL_PORTABLE_FIELD=1
    COMMAND test_crypto_field_bounds --gtest_filter=${TAVREL_BATCH_CASES_NEED_${unit}})
endforeach()
