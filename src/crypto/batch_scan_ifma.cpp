// The batch derivation on AVX-512 IFMA: one element per 64-bit lane of a ZMM register,
// five 52-bit limbs; contract in batch_scan.h. This unit is built for those instructions;
// nothing in it runs before the processor check (in fast_scan.cpp), and it includes no
// header whose inline functions another unit could pick up compiled for them.
#include "crypto/batch_scan.h"
#include "crypto/batch_scan_avx512_intrinsics.h"
#include "crypto/field_bound_check.h"

#include <cstdint>

namespace {

using u64 = std::uint64_t;

#define LANE_INLINE inline __attribute__((always_inline))

#include "crypto/batch_scan_avx512_ops.inc"
LANE_INLINE vec v_madd_lo(vec a, vec b, vec c) { return _mm512_madd52lo_epu64(a, b, c); }
LANE_INLINE vec v_madd_hi(vec a, vec b, vec c) { return _mm512_madd52hi_epu64(a, b, c); }

#include "crypto/batch_scan_field_ifma.inc"

#include "crypto/batch_scan_group.inc"

} // namespace

void crypto::batch_scan_ifma_derive(unsigned char (*out)[32], unsigned char* ok, const unsigned char (*keys)[32],
                                    std::size_t count, const unsigned char* secret)
{
  derive_lanes(out, ok, keys, count, secret);
}

void crypto::batch_scan_ifma_multiply(unsigned char (*out)[32], const std::uint64_t (*points)[4][4],
                                      const unsigned char (*secrets)[32], std::size_t count)
{
  multiply_lanes(out, points, secrets, count);
}

void crypto::batch_scan_ifma_multiply_mapped(unsigned char (*out)[32], const unsigned char (*values)[32],
                                             const unsigned char (*secrets)[32], std::size_t count)
{
  multiply_mapped_lanes(out, values, secrets, count);
}

bool crypto::batch_scan_ifma_tables(batch_scan_base_tables* tables, const unsigned char* g, const unsigned char* h)
{
  return base_tables_make(tables, g, h);
}

void crypto::batch_scan_ifma_multiply_base(unsigned char (*out)[32], const unsigned char (*secrets)[32],
                                           const std::uint64_t* amounts, std::size_t count,
                                           const batch_scan_base_tables* tables)
{
  multiply_base_lanes(out, secrets, amounts, count, tables);
}

void crypto::batch_scan_ifma_subtract_base(unsigned char (*out)[32], unsigned char* ok, const unsigned char (*keys)[32],
                                           const unsigned char (*secrets)[32], std::size_t count,
                                           const batch_scan_base_tables* tables)
{
  subtract_base_lanes(out, ok, keys, secrets, count, tables);
}

void crypto::batch_scan_ifma_in_subgroup(unsigned char* ok, const unsigned char (*keys)[32], std::size_t count)
{
  subgroup_lanes(ok, keys, count);
}
