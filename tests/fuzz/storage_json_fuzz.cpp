// JSON reader under arbitrary input. Whatever it accepts, the writer must turn
// into text that the reader accepts again and that writes out the same.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "orvik/storages/portable_storage.h"

using orvik::serialization::portable_storage;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  portable_storage ps;
  if (!ps.load_from_json(std::string(reinterpret_cast<const char*>(data), size)))
    return 0;
  std::string first;
  if (!ps.dump_as_json(first, 0, true))
    std::abort();
  portable_storage back;
  if (!back.load_from_json(first))
    std::abort();
  // Read back, the text is the same: no value changes its type or its value.
  std::string second;
  if (!back.dump_as_json(second, 0, true) || second != first)
    std::abort();
  return 0;
}
