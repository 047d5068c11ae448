target_sources(test_orvik PRIVATE
  byte_buffers_test.cpp
  storage/binary_test.cpp
  storage/binding_edges_test.cpp
  storage/bindings_test.cpp
  storage/converters_test.cpp
  storage/json_suite_test.cpp
  storage/json_test.cpp
  storage/record_conversions_test.cpp
  storage/tree_test.cpp
  storage/xtype_test.cpp)
