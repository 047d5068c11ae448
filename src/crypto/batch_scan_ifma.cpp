// The batch derivation on AVX-512 IFMA: one element per 64-bit lane of a ZMM register,
// five 52-bit limbs; contract in batch_scan.h. This unit is built for those instructions;
// nothing in it runs before the processor check, and it includes no header whose inline
// functions another unit could pick up compiled for them.
#include "crypto/batch_scan.h"

#include <cpuid.h>
#include <immintrin.h>

#include <cstdint>

namespace {

using u64 = std::uint64_t;
using crypto::BATCH_SCAN_LANES;

#define LANE_INLINE inline __attribute__((always_inline))

// The vector primitives of batch_scan_field.inc on AVX-512 IFMA.
using vec = __m512i;
LANE_INLINE vec v_set1(u64 x) { return _mm512_set1_epi64(static_cast<long long>(x)); }
LANE_INLINE vec v_add(vec a, vec b) { return _mm512_add_epi64(a, b); }
LANE_INLINE vec v_sub(vec a, vec b) { return _mm512_sub_epi64(a, b); }
LANE_INLINE vec v_and(vec a, vec b) { return _mm512_and_si512(a, b); }
LANE_INLINE vec v_xor(vec a, vec b) { return _mm512_xor_si512(a, b); }
template <int n>
LANE_INLINE vec v_srli(vec a) { return _mm512_srli_epi64(a, n); }
LANE_INLINE vec v_madd_lo(vec a, vec b, vec c) { return _mm512_madd52lo_epu64(a, b, c); }
LANE_INLINE vec v_madd_hi(vec a, vec b, vec c) { return _mm512_madd52hi_epu64(a, b, c); }
LANE_INLINE vec v_blend(unsigned lanes, vec a, vec b)
{
  return _mm512_mask_blend_epi64(static_cast<__mmask8>(lanes), a, b);
}
LANE_INLINE unsigned v_test_lanes(vec a, vec b) { return _mm512_test_epi64_mask(a, b); }
LANE_INLINE vec v_load(const u64* p) { return _mm512_load_si512(static_cast<const void*>(p)); }
LANE_INLINE void v_store(u64* p, vec a) { _mm512_store_si512(static_cast<void*>(p), a); }

#include "crypto/batch_scan_field.inc"

#include "crypto/batch_scan_group.inc"

} // namespace

bool crypto::batch_scan_ifma_supported()
{
  unsigned a = 0, b = 0, c = 0, d = 0;
  if (!__get_cpuid(1, &a, &b, &c, &d) || !(c & (1u << 27)))  // OSXSAVE
    return false;
  unsigned lo = 0, hi = 0;
  __asm__ volatile("xgetbv" : "=a"(lo), "=d"(hi) : "c"(0));
  // SSE, AVX, opmask and both halves of the upper ZMM state saved by the system.
  if ((lo & 0xe6u) != 0xe6u)
    return false;
  if (!__get_cpuid_count(7, 0, &a, &b, &c, &d))
    return false;
  const unsigned avx512f = 1u << 16, avx512ifma = 1u << 21;
  return (b & avx512f) && (b & avx512ifma);
}

void crypto::batch_scan_ifma_derive(unsigned char (*out)[32], unsigned char* ok, const unsigned char (*keys)[32],
                                    std::size_t count, const unsigned char* secret)
{
  derive_lanes(out, ok, keys, count, secret);
}
