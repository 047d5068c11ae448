// Shared pieces of the legacy readers: class keys and the generic container layouts.
// Internal to the legacy_* units.
#pragma once

#include <type_traits>
#include <utility>

#include "wallet/legacy/legacy_archive.h"

namespace tools
{
namespace legacy
{
// Reads one object's class record; returns false when there is no data to read.
inline bool begin(legacy_archive& ar, const char* key, std::uint32_t& version)
{
  return ar.begin_object(key, version);
}
inline bool begin(legacy_archive& ar, const char* key)
{
  std::uint32_t ignored = 0;
  return ar.begin_object(key, ignored);
}

// A fixed-size value held as a char array of its size, inside an object of its class.
inline void read_fixed(legacy_archive& ar, const char* key, void* out, std::size_t size)
{
  if (!begin(ar, key))
    return;
  ar.read_fixed_array_count(size);
  ar.read_raw(out, size);
}

// A vector of records: the vector's class record, count, item version, then each record.
template <class T, class F>
void read_record_vector(legacy_archive& ar, const char* key, std::vector<T>& out, F read_one)
{
  out.clear();
  if (!begin(ar, key))
    return;
  std::uint64_t count = ar.read_collection_count(1);
  ar.read_item_version_of_records();
  // Grown as records arrive, so the memory used follows the bytes actually present.
  while (count-- > 0)
  {
    out.emplace_back();
    read_one(ar, out.back());
  }
}

// A vector of plain unsigned integers of the given width (no class record).
template <class T>
void read_plain_vector(legacy_archive& ar, std::vector<T>& out)
{
  static_assert(std::is_unsigned<T>::value, "plain unsigned values");
  const std::uint64_t count = ar.read_collection_count(ar.min_integer_bytes(sizeof(T)));
  ar.read_item_version_of_plain_vector();
  out.clear();
  out.reserve(static_cast<std::size_t>(count));
  for (std::uint64_t i = 0; i < count; ++i)
  {
    if (sizeof(T) == 1)
      out.push_back(static_cast<T>(ar.read_byte()));
    else
      out.push_back(static_cast<T>(ar.read_unsigned(sizeof(T))));
  }
}

// An ordered set of plain u32 values (no class record).
template <class S>
void read_plain_u32_set(legacy_archive& ar, S& out)
{
  out.clear();
  std::uint64_t count = ar.read_collection_count(ar.min_integer_bytes(4));
  ar.read_item_version_of_records();
  while (count-- > 0)
    out.insert(ar.read_u32());
}

// An unordered container in the wallet's own form: its class record, a u64 count, then
// the entries with no pair record between them. insert_one reads one entry and stores
// it; map insertion keeps the first of repeated keys.
template <class C, class F>
void read_unordered(legacy_archive& ar, const char* key, C& out, F insert_one)
{
  out.clear();
  if (!begin(ar, key))
    return;
  std::uint64_t count = ar.read_u64();
  if (count > ar.remaining())
    throw legacy_archive_error(legacy_archive_error::input_stream_error, "input stream error");
  while (count-- > 0)
    insert_one(ar, out);
}
} // namespace legacy
} // namespace tools
