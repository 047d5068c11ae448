// The batch derivation on AVX2: four lanes of ten 25/26-bit limbs in YMM registers,
// multiplied 32 x 32 -> 64 bits; contract in batch_scan.h. This unit is built for AVX2;
// nothing in it runs before the processor check (in fast_scan.cpp), and it includes no
// header whose inline functions another unit could pick up compiled for it.
#include "crypto/batch_scan.h"
#include "crypto/field_bound_check.h"

#include <immintrin.h>

#include <cstdint>

namespace {

using u64 = std::uint64_t;

#define LANE_INLINE inline __attribute__((always_inline))

using vec = __m256i;
constexpr std::size_t KERNEL_LANES = 4;

LANE_INLINE vec v_set1(u64 x) { return _mm256_set1_epi64x(static_cast<long long>(x)); }
LANE_INLINE vec v_add(vec a, vec b) { return _mm256_add_epi64(a, b); }
LANE_INLINE vec v_sub(vec a, vec b) { return _mm256_sub_epi64(a, b); }
LANE_INLINE vec v_and(vec a, vec b) { return _mm256_and_si256(a, b); }
LANE_INLINE vec v_xor(vec a, vec b) { return _mm256_xor_si256(a, b); }
template <int n>
LANE_INLINE vec v_srli(vec a) { return _mm256_srli_epi64(a, n); }
template <int n>
LANE_INLINE vec v_slli(vec a) { return _mm256_slli_epi64(a, n); }
LANE_INLINE vec v_mul32(vec a, vec b) { return _mm256_mul_epu32(a, b); }
// No mask registers: the lane bits become all-ones lanes.
LANE_INLINE vec v_blend(unsigned lanes, vec a, vec b)
{
  const vec bit = _mm256_set_epi64x(8, 4, 2, 1);
  const vec m = _mm256_cmpeq_epi64(_mm256_and_si256(_mm256_set1_epi64x(lanes), bit), bit);
  return _mm256_blendv_epi8(a, b, m);
}
LANE_INLINE unsigned v_test_lanes(vec a, vec b)
{
  const vec zero = _mm256_cmpeq_epi64(_mm256_and_si256(a, b), _mm256_setzero_si256());
  return ~static_cast<unsigned>(_mm256_movemask_pd(_mm256_castsi256_pd(zero))) & 0xfu;
}
LANE_INLINE vec v_load(const u64* p) { return _mm256_load_si256(reinterpret_cast<const vec*>(p)); }
LANE_INLINE void v_store(u64* p, vec a) { _mm256_store_si256(reinterpret_cast<vec*>(p), a); }

#include "crypto/batch_scan_field_mul32.inc"

#include "crypto/batch_scan_group.inc"

} // namespace

void crypto::batch_scan_avx2_derive(unsigned char (*out)[32], unsigned char* ok, const unsigned char (*keys)[32],
                                    std::size_t count, const unsigned char* secret)
{
  derive_lanes(out, ok, keys, count, secret);
}

void crypto::batch_scan_avx2_multiply(unsigned char (*out)[32], const std::uint64_t (*points)[4][4],
                                      const unsigned char (*secrets)[32], std::size_t count)
{
  multiply_lanes(out, points, secrets, count);
}

void crypto::batch_scan_avx2_multiply_mapped(unsigned char (*out)[32], const unsigned char (*values)[32],
                                             const unsigned char (*secrets)[32], std::size_t count)
{
  multiply_mapped_lanes(out, values, secrets, count);
}

bool crypto::batch_scan_avx2_tables(batch_scan_base_tables* tables, const unsigned char* g, const unsigned char* h)
{
  return base_tables_make(tables, g, h);
}

void crypto::batch_scan_avx2_multiply_base(unsigned char (*out)[32], const unsigned char (*secrets)[32],
                                           const std::uint64_t* amounts, std::size_t count,
                                           const batch_scan_base_tables* tables)
{
  multiply_base_lanes(out, secrets, amounts, count, tables);
}

void crypto::batch_scan_avx2_subtract_base(unsigned char (*out)[32], unsigned char* ok, const unsigned char (*keys)[32],
                                           const unsigned char (*secrets)[32], std::size_t count,
                                           const batch_scan_base_tables* tables)
{
  subtract_base_lanes(out, ok, keys, secrets, count, tables);
}

void crypto::batch_scan_avx2_in_subgroup(unsigned char* ok, const unsigned char (*keys)[32], std::size_t count)
{
  subgroup_lanes(ok, keys, count);
}
