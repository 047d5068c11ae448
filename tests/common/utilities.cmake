target_sources(test_common PRIVATE
  numeric_test.cpp
  text_width_test.cpp
  threadpool_test.cpp
  value_format_test.cpp)
