// Key derivations of several transaction public keys with one view key at once, one key
// per 64-bit vector lane. Three kernels, each in a unit built for its instructions:
//   ifma    8 lanes of AVX-512, five 52-bit limbs multiplied with IFMA
//   avx512  8 lanes of AVX-512F, ten 25/26-bit limbs multiplied 32 x 32 -> 64 bits
//   avx2    4 lanes of AVX2, the same field as avx512
// The dispatch in crypto/fast_scan.h calls the first whose processor check passes; the
// table is declared here for that dispatch and for the tests, which run every kernel.
//
// Every lane gives the bytes and the refusals of the one-at-a-time derivation: a key is
// refused exactly when the portable decoder refuses it. The secret meets only a fixed
// sequence of operations and table selection by masks, the same for every lane.
#pragma once

#include <cstddef>
#include <cstdint>

namespace crypto {

// The widest kernel's lane count: room enough for the lanes of any of them.
constexpr std::size_t BATCH_SCAN_MAX_LANES = 8;

// For i < count: out[i] = 8 * (secret * keys[i]) and ok[i] = 1, or ok[i] = 0 with out[i]
// untouched when keys[i] does not decode. REQUIRES: the kernel's processor check passed,
// 1 <= count <= its lanes, secret below 2^255. out may alias keys. No state.
using batch_scan_derive_fn = void (*)(unsigned char (*out)[32], unsigned char* ok, const unsigned char (*keys)[32],
                                      std::size_t count, const unsigned char* secret);

// For i < count: out[i] = secrets[i] * Q_i, every lane with its own secret (one-time
// secrets of owned outputs times their hashed points: key images). Q_i = points[i] as
// (X, Y, Z, T), each four 64-bit words of any value below 2^256 congruent to it, trusted
// to be on the curve: nothing is decoded or refused. REQUIRES: the kernel's processor
// check passed, 1 <= count <= its lanes, every secret below 2^255. No state.
using batch_scan_multiply_fn = void (*)(unsigned char (*out)[32], const std::uint64_t (*points)[4][4],
                                        const unsigned char (*secrets)[32], std::size_t count);

// For i < count: out[i] = secrets[i] * 8 * M(values[i]), M the map to points that
// hash_to_ec applies to a key's hash, values[i] that hash (all 256 bits count): key
// images. The values are public, the secrets are not. REQUIRES as multiply. No state.
using batch_scan_multiply_mapped_fn = void (*)(unsigned char (*out)[32], const unsigned char (*values)[32],
                                               const unsigned char (*secrets)[32], std::size_t count);

// Multiples of two fixed points in a kernel's own limbs, for fixed-base multiplications:
// base[k][j] = (j + 1) * 256^k * G and amount[k][j] = (j + 1) * 256^k * H, each entry
// three canonical field elements (y - x, y + x, 2d xy) of the affine point. Made by the
// kernel that uses them (its make_tables); public data.
constexpr std::size_t BATCH_SCAN_MAX_LIMBS = 10;
constexpr std::size_t BATCH_SCAN_BASE_ROWS = 32;
constexpr std::size_t BATCH_SCAN_AMOUNT_ROWS = 9;
struct batch_scan_base_tables
{
  std::uint64_t base[BATCH_SCAN_BASE_ROWS][8][3][BATCH_SCAN_MAX_LIMBS];
  std::uint64_t amount[BATCH_SCAN_AMOUNT_ROWS][8][3][BATCH_SCAN_MAX_LIMBS];
};

// Fills tables for the encoded points g and h; false when either does not decode.
using batch_scan_tables_fn = bool (*)(batch_scan_base_tables* tables, const unsigned char* g,
                                      const unsigned char* h);

// For i < count: out[i] = secrets[i] * G + amounts[i] * H, or secrets[i] * G when amounts
// is nullptr (one-time public keys, amount commitments), G and H the points of tables,
// which the same kernel made. Constant time in secrets and amounts. REQUIRES: the
// kernel's processor check passed, 1 <= count <= its lanes, every secret below 2^255.
using batch_scan_multiply_base_fn = void (*)(unsigned char (*out)[32], const unsigned char (*secrets)[32],
                                             const std::uint64_t* amounts, std::size_t count,
                                             const batch_scan_base_tables* tables);

// For i < count: out[i] = keys[i] - secrets[i] * G and ok[i] = 1, or ok[i] = 0 with out[i]
// untouched when keys[i] does not decode (the portable decoder's refusals); subaddress
// spend keys of view-tag hits. Constant time in secrets. REQUIRES as multiply_base.
using batch_scan_subtract_base_fn = void (*)(unsigned char (*out)[32], unsigned char* ok,
                                             const unsigned char (*keys)[32], const unsigned char (*secrets)[32],
                                             std::size_t count, const batch_scan_base_tables* tables);

// For i < count: ok[i] = 1 when keys[i] decodes (the portable decoder's refusals) to a
// point P with l * P the identity, l the prime order, else 0. The keys are public: the
// fixed chain for l branches on its own digits. REQUIRES: the kernel's processor check
// passed, 1 <= count <= its lanes. No state.
using batch_scan_subgroup_fn = void (*)(unsigned char* ok, const unsigned char (*keys)[32], std::size_t count);

struct batch_scan_kernel
{
  const char* name;
  std::size_t lanes;
  // This processor (and its operating system) runs the kernel's instructions.
  bool (*supported)();
  batch_scan_derive_fn derive;
  batch_scan_multiply_fn multiply;
  batch_scan_multiply_mapped_fn multiply_mapped;
  batch_scan_tables_fn make_tables;
  batch_scan_multiply_base_fn multiply_base;
  batch_scan_subtract_base_fn subtract_base;
  batch_scan_subgroup_fn in_subgroup;
  // Whether a full register costs less than its lanes' keys on the one-at-a-time x86-64
  // fast path; a kernel that does not is used only where that path cannot run.
  bool beats_fast_path;
  // Fewest keys for which one call costs less than taking them one at a time.
  std::size_t min_keys;
  // The same for in_subgroup against the one-at-a-time check.
  std::size_t min_subgroup_keys;
};

// The kernels this build has, in order of preference; *count receives how many.
const batch_scan_kernel* batch_scan_kernels(std::size_t* count);

// The kernel the batch path uses on this processor: the first of the table that it runs
// and that beats what would run instead; nullptr when there is none.
const batch_scan_kernel* batch_scan_best_kernel();

// Makes the batch path use kernel (from the table, and supported here), or its own pick
// again for nullptr; false, with nothing changed, for a kernel this processor does not
// run. Process-wide; meant for tests and benchmarks.
bool use_batch_scan_kernel(const batch_scan_kernel* kernel);

// The fixed-base tables of kernel (from the table), made on first use; nullptr when the
// kernel has none or could not make them.
const batch_scan_base_tables* batch_scan_tables_of(const batch_scan_kernel& kernel);

// The kernels' own entry points, defined only in builds that have them.
void batch_scan_ifma_derive(unsigned char (*out)[32], unsigned char* ok, const unsigned char (*keys)[32],
                            std::size_t count, const unsigned char* secret);
void batch_scan_avx512_derive(unsigned char (*out)[32], unsigned char* ok, const unsigned char (*keys)[32],
                              std::size_t count, const unsigned char* secret);
void batch_scan_avx2_derive(unsigned char (*out)[32], unsigned char* ok, const unsigned char (*keys)[32],
                            std::size_t count, const unsigned char* secret);

void batch_scan_ifma_multiply(unsigned char (*out)[32], const std::uint64_t (*points)[4][4],
                              const unsigned char (*secrets)[32], std::size_t count);
void batch_scan_avx512_multiply(unsigned char (*out)[32], const std::uint64_t (*points)[4][4],
                                const unsigned char (*secrets)[32], std::size_t count);
void batch_scan_avx2_multiply(unsigned char (*out)[32], const std::uint64_t (*points)[4][4],
                              const unsigned char (*secrets)[32], std::size_t count);

void batch_scan_ifma_multiply_mapped(unsigned char (*out)[32], const unsigned char (*values)[32],
                                     const unsigned char (*secrets)[32], std::size_t count);
void batch_scan_avx512_multiply_mapped(unsigned char (*out)[32], const unsigned char (*values)[32],
                                       const unsigned char (*secrets)[32], std::size_t count);
void batch_scan_avx2_multiply_mapped(unsigned char (*out)[32], const unsigned char (*values)[32],
                                     const unsigned char (*secrets)[32], std::size_t count);

bool batch_scan_ifma_tables(batch_scan_base_tables* tables, const unsigned char* g, const unsigned char* h);
bool batch_scan_avx512_tables(batch_scan_base_tables* tables, const unsigned char* g, const unsigned char* h);
bool batch_scan_avx2_tables(batch_scan_base_tables* tables, const unsigned char* g, const unsigned char* h);

void batch_scan_ifma_multiply_base(unsigned char (*out)[32], const unsigned char (*secrets)[32],
                                   const std::uint64_t* amounts, std::size_t count,
                                   const batch_scan_base_tables* tables);
void batch_scan_avx512_multiply_base(unsigned char (*out)[32], const unsigned char (*secrets)[32],
                                     const std::uint64_t* amounts, std::size_t count,
                                     const batch_scan_base_tables* tables);
void batch_scan_avx2_multiply_base(unsigned char (*out)[32], const unsigned char (*secrets)[32],
                                   const std::uint64_t* amounts, std::size_t count,
                                   const batch_scan_base_tables* tables);

void batch_scan_ifma_subtract_base(unsigned char (*out)[32], unsigned char* ok, const unsigned char (*keys)[32],
                                   const unsigned char (*secrets)[32], std::size_t count,
                                   const batch_scan_base_tables* tables);
void batch_scan_avx512_subtract_base(unsigned char (*out)[32], unsigned char* ok, const unsigned char (*keys)[32],
                                     const unsigned char (*secrets)[32], std::size_t count,
                                     const batch_scan_base_tables* tables);
void batch_scan_avx2_subtract_base(unsigned char (*out)[32], unsigned char* ok, const unsigned char (*keys)[32],
                                   const unsigned char (*secrets)[32], std::size_t count,
                                   const batch_scan_base_tables* tables);

void batch_scan_ifma_in_subgroup(unsigned char* ok, const unsigned char (*keys)[32], std::size_t count);
void batch_scan_avx512_in_subgroup(unsigned char* ok, const unsigned char (*keys)[32], std::size_t count);
void batch_scan_avx2_in_subgroup(unsigned char* ok, const unsigned char (*keys)[32], std::size_t count);

} // namespace crypto
