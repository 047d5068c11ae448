// The batch derivation on AVX-512F without IFMA: eight lanes of ten 25/26-bit limbs,
// multiplied 32 x 32 -> 64 bits; contract in batch_scan.h. This unit is built for
// AVX-512F; nothing in it runs before the processor check (in fast_scan.cpp), and it
// includes no header whose inline functions another unit could pick up compiled for it.
#include "crypto/batch_scan.h"
#include "crypto/batch_scan_avx512_intrinsics.h"
#include "crypto/field_bound_check.h"

#include <cstdint>

namespace {

using u64 = std::uint64_t;

#define LANE_INLINE inline __attribute__((always_inline))

#include "crypto/batch_scan_avx512_ops.inc"
LANE_INLINE vec v_mul32(vec a, vec b) { return _mm512_mul_epu32(a, b); }

#include "crypto/batch_scan_field_mul32.inc"

#include "crypto/batch_scan_group.inc"

} // namespace

void crypto::batch_scan_avx512_derive(unsigned char (*out)[32], unsigned char* ok, const unsigned char (*keys)[32],
                                      std::size_t count, const unsigned char* secret)
{
  derive_lanes(out, ok, keys, count, secret);
}

void crypto::batch_scan_avx512_multiply(unsigned char (*out)[32], const std::uint64_t (*points)[4][4],
                                        const unsigned char (*secrets)[32], std::size_t count)
{
  multiply_lanes(out, points, secrets, count);
}

void crypto::batch_scan_avx512_multiply_mapped(unsigned char (*out)[32], const unsigned char (*values)[32],
                                               const unsigned char (*secrets)[32], std::size_t count)
{
  multiply_mapped_lanes(out, values, secrets, count);
}

bool crypto::batch_scan_avx512_tables(batch_scan_base_tables* tables, const unsigned char* g, const unsigned char* h)
{
  return base_tables_make(tables, g, h);
}

void crypto::batch_scan_avx512_multiply_base(unsigned char (*out)[32], const unsigned char (*secrets)[32],
                                             const std::uint64_t* amounts, std::size_t count,
                                             const batch_scan_base_tables* tables)
{
  multiply_base_lanes(out, secrets, amounts, count, tables);
}

void crypto::batch_scan_avx512_subtract_base(unsigned char (*out)[32], unsigned char* ok, const unsigned char (*keys)[32],
                                             const unsigned char (*secrets)[32], std::size_t count,
                                             const batch_scan_base_tables* tables)
{
  subtract_base_lanes(out, ok, keys, secrets, count, tables);
}

void crypto::batch_scan_avx512_in_subgroup(unsigned char* ok, const unsigned char (*keys)[32], std::size_t count)
{
  subgroup_lanes(ok, keys, count);
}
