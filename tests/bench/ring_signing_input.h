// What one ring signature at ring size 16 signs over, for the benches that time CLSAG or
// MLSAG signing: a message, a ring of random members with the real one at REAL, its
// one-time and commitment secrets, and a pseudo-output committing to the same amount.
#pragma once

#include <cstddef>
#include <cstdlib>

#include "../support/sodium_points.h"
#include "ringct/rctOps.h"
#include "ringct/rctTypes.h"

namespace bench_rings {

constexpr std::size_t RING = 16;
constexpr unsigned REAL = 7;

using sodium_points::base_mul;
using sodium_points::random_scalar;

struct input
{
  rct::key message = random_scalar();
  rct::ctkeyV ring;
  rct::ctkey sk{random_scalar(), random_scalar()};
  rct::key a = random_scalar(); // the pseudo-output's mask
  rct::key Co;
  input()
  {
    if (sodium_init() < 0)
      std::abort();
    for (std::size_t i = 0; i < RING; ++i)
      ring.push_back({base_mul(random_scalar()), base_mul(random_scalar())});
    ring[REAL] = {base_mul(sk.dest), rct::commit(1000, sk.mask)};
    Co = rct::commit(1000, a);
  }
};

} // namespace bench_rings
