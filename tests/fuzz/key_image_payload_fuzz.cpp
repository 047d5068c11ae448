// Key-image export payloads from outside, after decryption. A payload that reads must
// write back to the same bytes; one that does not must say why by its size alone.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "wallet/exchange/key_image_payload.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
  const std::string input(reinterpret_cast<const char*>(data), size);
  tools::key_image_payload payload;
  const tools::key_image_payload_read read = tools::read_key_image_payload(input, payload);
  const std::size_t header = tools::key_image_payload::header_size;
  const std::size_t record = tools::key_image_payload::record_size;
  if (read == tools::key_image_payload_read::too_short)
  {
    if (size >= header)
      std::abort();
    return 0;
  }
  if (size < header || payload.offset > 0xffffffffull)
    std::abort();
  if (read == tools::key_image_payload_read::ragged)
  {
    if ((size - header) % record == 0 || !payload.records.empty())
      std::abort();
    return 0;
  }
  if (payload.records.size() != (size - header) / record)
    std::abort();
  std::string written;
  if (!tools::write_key_image_payload(payload, written) || written != input)
    std::abort();
  return 0;
}
