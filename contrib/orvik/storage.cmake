# Byte buffers and the portable storage.
target_sources(orvik PRIVATE
  src/byte_slice.cpp
  src/byte_stream.cpp)
