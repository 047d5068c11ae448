# Hex, Base64, character tables and the small string and file helpers.
target_sources(orvik PRIVATE
  src/char_tables.cpp
  src/hex.cpp
  src/string_encoding.cpp)
