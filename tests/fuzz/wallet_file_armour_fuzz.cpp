// The text armour that set, output, key-image and keys files may wear, taken off as the
// whole-file reader does after reading the bytes. Bytes without the armour's label come
// back as they are; a body that is taken off must put on and take off again to itself.
// Nothing may crash, hang or leak.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz_log_levels.h"
#include "wallet/engine/vivero2.h"
#include "wallet/files/wallet_file_writing.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
  set_fuzz_log_levels_once("*:FATAL");
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  std::string body;
  if (!tools::file_bytes_unarmoured(bytes, body))
    return 0;
  if (bytes.find(tools::ASCII_OUTPUT_MAGIC) == std::string::npos)
  {
    if (body != bytes)
      std::abort();
    return 0;
  }
  // An empty body has no armour that reads back: the writer refuses it.
  std::string text, again;
  if (body.empty())
    return 0;
  if (!tools::file_bytes_armoured(body, text) || !tools::file_bytes_unarmoured(text, again) || again != body)
    std::abort();
  return 0;
}
