// The version read from the front of a transaction blob a peer or client sent: either
// a refusal or the value of a canonical varint prefix.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string>

#include "zazorededa_core/blockchain/blockchain.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
  const std::string blob(reinterpret_cast<const char*>(data), size);
  std::uint64_t version;
  try
  {
    version = zazorededa::get_transaction_version(blob);
  }
  catch (const std::runtime_error&)
  {
    return 0;
  }
  // Re-encoded, the value is the blob's varint, when the blob holds a whole one.
  std::size_t end = 0;
  while (end < blob.size() && (static_cast<std::uint8_t>(blob[end]) & 0x80))
    ++end;
  if (end == blob.size())
    return 0;
  std::string encoded;
  std::uint64_t v = version;
  do
  {
    const std::uint8_t b = static_cast<std::uint8_t>(v & 0x7f);
    v >>= 7;
    encoded.push_back(static_cast<char>(v ? (b | 0x80) : b));
  } while (v);
  if (blob.compare(0, end + 1, encoded) != 0)
    std::abort();
  return 0;
}
