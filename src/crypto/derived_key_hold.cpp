#include "crypto/derived_key_hold.h"

#include <cstdint>

namespace crypto {

bool same_source(const chacha_key& a, const chacha_key& b)
{
  std::uint8_t diff = 0;
  for (std::size_t i = 0; i < a.size(); ++i)
    diff |= static_cast<std::uint8_t>(a[i] ^ b[i]);
  return diff == 0;
}

} // namespace crypto
