# Byte buffers and the portable storage.
target_sources(orvik PRIVATE
  src/byte_slice.cpp
  src/byte_stream.cpp
  src/storage/keyvalue_serialization.cpp
  src/storage/portable_storage.cpp
  src/storage/portable_storage_bin.cpp
  src/storage/portable_storage_instances.cpp
  src/storage/portable_storage_json_reader.cpp
  src/storage/portable_storage_json_writer.cpp
  src/storage/section_entries.cpp)
