target_sources(test_orvik PRIVATE
  hex_test.cpp
  base64_test.cpp)
