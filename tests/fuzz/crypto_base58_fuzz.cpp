// Base58 text from outside (addresses, proofs): decoding must never crash, and whatever
// decodes must encode back to the same text.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "common/base58.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  const std::string text(reinterpret_cast<const char*>(data), size);
  std::string out;
  if (tools::base58::decode(text, out) && tools::base58::encode(out) != text)
    std::abort();
  std::uint64_t tag;
  if (tools::base58::decode_addr(text, tag, out) && tools::base58::encode_addr(tag, out) != text)
    std::abort();
  return 0;
}
