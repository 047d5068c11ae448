# The plan's kept input keys under valgrind, on the plain builds: a kept secret is copied
# in and out, never branched on or used as an index.
include(tavrel_ct)
add_executable(spent_output_keys_ct_check ${CMAKE_CURRENT_LIST_DIR}/spent_output_keys_ct_check.cpp)
target_link_libraries(spent_output_keys_ct_check PRIVATE ct_plain_ringct)
target_include_directories(spent_output_keys_ct_check PRIVATE ${CMAKE_SOURCE_DIR}/tests/support)
add_test(NAME spent_output_keys_ct_check
  COMMAND ${CMAKE_SOURCE_DIR}/tests/crypto/run_ct_check.sh $<TARGET_FILE:spent_output_keys_ct_check>)
set_tests_properties(spent_output_keys_ct_check PROPERTIES LABELS "unit;ct" TIMEOUT 300)
