// Seeded random bytes and reduced scalars for the scanning suites.
#pragma once

#include <sodium.h>

#include <cstddef>
#include <cstdint>
#include <random>

#include "crypto/crypto.h"

namespace crypto_test {

class scan_key_rng
{
public:
  explicit scan_key_rng(std::uint64_t seed) : m_gen(seed) {}

  void fill(void* p, std::size_t n)
  {
    unsigned char* b = static_cast<unsigned char*>(p);
    for (std::size_t i = 0; i < n; ++i)
      b[i] = static_cast<unsigned char>(m_gen());
  }

  crypto::secret_key secret()
  {
    unsigned char wide[64];
    fill(wide, sizeof(wide));
    crypto::secret_key s;
    crypto_core_ed25519_scalar_reduce(reinterpret_cast<unsigned char*>(&s), wide);
    return s;
  }

protected:
  std::mt19937_64 m_gen;
};

} // namespace crypto_test
