target_sources(test_orvik PRIVATE
  base64_test.cpp
  file_io_test.cpp
  hex_test.cpp
  string_tools_test.cpp)
target_link_libraries(test_orvik PRIVATE Boost::filesystem)
