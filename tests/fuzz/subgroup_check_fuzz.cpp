// Keys from outside (ring members a daemon sends) through the batched subgroup check:
// every key gets the answer of the one-at-a-time rct::isInMainSubgroup, in every group
// size and lane, through the dispatch and through every kernel this processor runs.
// Input: up to 20 records of a form byte and 32 bytes. The form turns the bytes into a
// harder case where they decode: 8 times their point (a subgroup point), that plus a
// small-order point, or a small-order point alone, its sign bit from the bytes.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "crypto/batch_scan.h"
#include "crypto/crypto-ops.h"
#include "crypto/fast_scan.h"
#include "ringct/rctOps.h"

namespace {

// 8 times the point of k, plus torsion (small order, the identity for 0) when given.
void times_eight(rct::key& k, unsigned torsion)
{
  ge_p3 p;
  if (ge_frombytes_vartime(&p, k.bytes) != 0)
    return;
  ge_p2 p2;
  ge_p3_to_p2(&p2, &p);
  ge_p1p1 r;
  ge_mul8(&r, &p2);
  ge_p1p1_to_p3(&p, &r);
  if (torsion != 0)
  {
    // An order-8 point: l times a point with a torsion part of order 8.
    static const unsigned char order8[32] = {0xc7, 0x17, 0x6a, 0x70, 0x3d, 0x4d, 0xd8, 0x4f, 0xba, 0x3c, 0x0b,
                                             0x76, 0x0d, 0x10, 0x67, 0x0f, 0x2a, 0x20, 0x53, 0xfa, 0x2c, 0x39,
                                             0xcc, 0xc6, 0x4e, 0xc7, 0xfd, 0x77, 0x92, 0xac, 0x03, 0x7a};
    ge_p3 t;
    if (ge_frombytes_vartime(&t, order8) != 0)
      std::abort();
    for (unsigned i = 0; i < torsion; ++i)
    {
      ge_cached c;
      ge_p3_to_cached(&c, &t);
      ge_add(&r, &p, &c);
      ge_p1p1_to_p3(&p, &r);
    }
  }
  ge_p3_tobytes(k.bytes, &p);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  constexpr std::size_t most = 20, record = 33;
  const std::size_t n = std::min(size / record, most);
  if (n == 0)
    return 0;
  rct::key keys[most];
  std::uint8_t want[most];
  for (std::size_t i = 0; i < n; ++i)
  {
    const unsigned form = data[i * record];
    std::memcpy(keys[i].bytes, data + i * record + 1, 32);
    if (form % 4 == 1)
      times_eight(keys[i], 0);
    else if (form % 4 == 2)
      times_eight(keys[i], 1 + (form >> 2) % 7);
    else if (form % 4 == 3)
    {
      const unsigned char sign = keys[i].bytes[31] & 0x80;
      std::memset(keys[i].bytes, 0, 32);
      keys[i].bytes[0] = 1;
      times_eight(keys[i], (form >> 2) % 8);
      keys[i].bytes[31] ^= sign;
    }
    want[i] = rct::isInMainSubgroup(keys[i]) ? 1 : 0;
  }
  std::uint8_t got[most];
  std::memset(got, 0x5a, sizeof(got));
  rct::areInMainSubgroup(keys, n, got);
  if (std::memcmp(got, want, n) != 0)
    std::abort();
  std::size_t kernels = 0;
  const crypto::batch_scan_kernel* table = crypto::batch_scan_kernels(&kernels);
  for (std::size_t t = 0; t < kernels; ++t)
  {
    if (!table[t].supported())
      continue;
    for (std::size_t start = 0; start < n; start += table[t].lanes)
    {
      const std::size_t k = std::min(n - start, table[t].lanes);
      unsigned char lane_ok[crypto::BATCH_SCAN_MAX_LANES];
      table[t].in_subgroup(lane_ok, reinterpret_cast<const unsigned char(*)[32]>(keys + start), k);
      if (std::memcmp(lane_ok, want + start, k) != 0)
        std::abort();
    }
  }
  return 0;
}
