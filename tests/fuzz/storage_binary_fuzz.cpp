// Binary reader under arbitrary input, with the reader limits of RPC replies.
// A tree that loads must write, and its bytes must load back to the same bytes.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "orvik/byte_stream.h"
#include "orvik/storages/portable_storage.h"

using orvik::serialization::portable_storage;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  static const portable_storage::limits_t limits{196608, 196608, 196608};
  portable_storage ps;
  if (!ps.load_from_binary(orvik::span<const std::uint8_t>(data, size), &limits))
    return 0;

  // Typed reads of every root entry: refusals throw, nothing else may.
  for (const auto& kv : ps.root().m_entry_map)
  {
    try
    {
      std::uint64_t u = 0;
      ps.get_value(kv.first, u, nullptr);
    }
    catch (const std::exception&)
    {
    }
    try
    {
      std::string s;
      if (ps.get_first_value(kv.first, s, nullptr))
        while (ps.get_next_value(ps.get_first_value(kv.first, s, nullptr), s))
          break;
    }
    catch (const std::exception&)
    {
    }
  }

  orvik::byte_stream first;
  if (!ps.store_to_binary(first))
    return 0; // a 255-byte name reads but does not write
  portable_storage back;
  if (!back.load_from_binary(orvik::span<const std::uint8_t>(first.data(), first.size()), nullptr))
    std::abort();
  orvik::byte_stream second;
  if (!back.store_to_binary(second) || first.size() != second.size() ||
      std::string(reinterpret_cast<const char*>(first.data()), first.size()) !=
        std::string(reinterpret_cast<const char*>(second.data()), second.size()))
    std::abort();
  std::string json;
  ps.dump_as_json(json, 0, true);
  return 0;
}
