target_sources(test_orvik PRIVATE
  byte_buffers_test.cpp
  storage/binary_test.cpp
  storage/binding_edges_test.cpp
  storage/bindings_test.cpp
  storage/converters_test.cpp
  storage/json_suite_test.cpp
  storage/json_test.cpp
  storage/record_conversions_test.cpp
  storage/section_entries_test.cpp
  storage/tree_test.cpp
  storage/xtype_test.cpp)
# The JSON parsing suite comes from an npm oracle; a missing oracle fails the run.
set_property(TEST test_orvik APPEND PROPERTY ENVIRONMENT "TAVREL_NODE_MODULES=${TAVREL_NODE_MODULES}")
add_test(NAME test_orvik_json_suite_without_oracle
  COMMAND $<TARGET_FILE:test_orvik> --gtest_filter=storage_json_suite.*)
set_tests_properties(test_orvik_json_suite_without_oracle PROPERTIES LABELS unit TIMEOUT 60
  ENVIRONMENT "TAVREL_NODE_MODULES=${CMAKE_CURRENT_BINARY_DIR}/no-such-node-modules"
  PASS_REGULAR_EXPRESSION "\\[  FAILED  \\] storage_json_suite\\.deviations_are_the_listed_ones")
