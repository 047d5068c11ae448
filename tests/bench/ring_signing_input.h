// What one ring signature at ring size 16 signs over, for the benches that time CLSAG or
// MLSAG signing: a message, a ring of random members with the real one at REAL, its
// one-time and commitment secrets, and a pseudo-output committing to the same amount.
#pragma once

#include <sodium.h>

#include <cstddef>
#include <cstdlib>

#include "ringct/rctOps.h"
#include "ringct/rctTypes.h"

namespace bench_rings {

constexpr std::size_t RING = 16;
constexpr unsigned REAL = 7;

inline rct::key scalar()
{
  rct::key k;
  crypto_core_ed25519_scalar_random(k.bytes);
  return k;
}

inline rct::key point_of(const rct::key& s)
{
  rct::key p;
  crypto_scalarmult_ed25519_base_noclamp(p.bytes, s.bytes);
  return p;
}

struct input
{
  rct::key message = scalar();
  rct::ctkeyV ring;
  rct::ctkey sk{scalar(), scalar()};
  rct::key a = scalar(); // the pseudo-output's mask
  rct::key Co;
  input()
  {
    if (sodium_init() < 0)
      std::abort();
    for (std::size_t i = 0; i < RING; ++i)
      ring.push_back({point_of(scalar()), point_of(scalar())});
    ring[REAL] = {point_of(sk.dest), rct::commit(1000, sk.mask)};
    Co = rct::commit(1000, a);
  }
};

} // namespace bench_rings
