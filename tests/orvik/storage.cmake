target_sources(test_orvik PRIVATE
  byte_buffers_test.cpp)
