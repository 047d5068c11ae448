// Random scalars and base-point multiples made by libsodium, independently of our curve code:
// the ring-signature suites and benches build their inputs from them.
#pragma once

#include <sodium.h>

#include <stdexcept>

#include "ringct/rctTypes.h"

namespace sodium_points {

inline rct::key random_scalar()
{
  rct::key k;
  crypto_core_ed25519_scalar_random(k.bytes);
  return k;
}

inline rct::key base_mul(const rct::key& s)
{
  rct::key out;
  if (crypto_scalarmult_ed25519_base_noclamp(out.bytes, s.bytes) != 0)
    throw std::runtime_error("zero scalar");
  return out;
}

} // namespace sodium_points
