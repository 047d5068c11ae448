# Hex, Base64, character tables and the small string and file helpers.
target_sources(orvik PRIVATE
  src/char_tables.cpp
  src/file_io_utils.cpp
  src/hex.cpp
  src/sleep.cpp
  src/string_encoding.cpp
  src/string_tools.cpp)
target_link_libraries(orvik PRIVATE Boost::filesystem)
