target_sources(test_common PRIVATE
  numeric_test.cpp
  text_width_test.cpp)
