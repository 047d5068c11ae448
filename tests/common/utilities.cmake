target_sources(test_common PRIVATE
  numeric_test.cpp)
