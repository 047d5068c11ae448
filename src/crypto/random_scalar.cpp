#include "crypto/random_scalar.h"

#include "crypto/crypto-ops.h"

namespace crypto {

namespace detail {

// 15 l: the largest multiple of the group order below 2^256.
const unsigned char limit[32] = {
  0xe3, 0x6a, 0x67, 0x72, 0x8b, 0xce, 0x13, 0x29, 0x8f, 0x30, 0x82, 0x8c, 0x0b, 0xa4, 0x10, 0x39,
  0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xf0};

bool below_rejection_limit(const unsigned char* v)
{
  for (int i = 31; i >= 0; --i) {
    if (v[i] != limit[i])
      return v[i] < limit[i];
  }
  return false; // equal counts as too large
}

} // namespace detail

void random32_unbiased(unsigned char* bytes)
{
  for (;;) {
    generate_random_bytes_thread_safe(32, bytes);
    if (!detail::below_rejection_limit(bytes))
      continue;
    sc_reduce32(bytes);
    if (sc_isnonzero(bytes))
      return;
  }
}

} // namespace crypto
