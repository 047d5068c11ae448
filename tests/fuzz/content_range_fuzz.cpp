// The Content-Range value of a download reply: parsed or refused, and a parsed range
// is never empty or beyond the length it names.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "common/download.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  const std::string text(reinterpret_cast<const char*>(data), size);
  std::uint64_t first = 0, last = 0, length = 0;
  if (tools::parse_content_range(text, first, last, length) && (first > last || (length != UINT64_MAX && last >= length)))
    std::abort();
  return 0;
}
