// The batch derivation's field and group code under valgrind's memcheck with the secret
// marked undefined: a branch or table index that depends on it shows up as an error
// (exit status 3). valgrind does not run AVX-512, so the vector primitives are stood in
// for by plain per-lane loops with the same results; the field and group code compiled
// here is the kernels' own, both fields (52-bit limbs for IFMA, 25/26-bit limbs for the
// 32-bit multiplies of AVX-512F and AVX2). The results are checked against libsodium as
// well, which holds the stand-in primitives to the instructions' meaning. Both the
// derivation (one secret for all lanes), the multiplication with a secret per lane (of
// given points and of points mapped from hashed keys), the fixed-base multiplication
// with a secret and an amount per lane, and the subtraction of a secret multiple of the
// base point from each lane's key.
#include <valgrind/memcheck.h>

#include <sodium.h>

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "crypto/batch_scan.h"
#include "crypto/field_bound_check.h"

namespace {

using u64 = std::uint64_t;
using u128 = unsigned __int128;
constexpr std::size_t KERNEL_LANES = crypto::BATCH_SCAN_MAX_LANES;

#define LANE_INLINE inline

struct vec { u64 x[KERNEL_LANES]; };

constexpr u64 M52 = (u64(1) << 52) - 1;

template <typename F>
LANE_INLINE vec each(F f)
{
  vec r;
  for (std::size_t j = 0; j < KERNEL_LANES; ++j)
    r.x[j] = f(j);
  return r;
}

LANE_INLINE vec v_set1(u64 v) { return each([&](std::size_t) { return v; }); }
LANE_INLINE vec v_add(vec a, vec b) { return each([&](std::size_t j) { return a.x[j] + b.x[j]; }); }
LANE_INLINE vec v_sub(vec a, vec b) { return each([&](std::size_t j) { return a.x[j] - b.x[j]; }); }
LANE_INLINE vec v_and(vec a, vec b) { return each([&](std::size_t j) { return a.x[j] & b.x[j]; }); }
LANE_INLINE vec v_xor(vec a, vec b) { return each([&](std::size_t j) { return a.x[j] ^ b.x[j]; }); }
template <int n>
LANE_INLINE vec v_srli(vec a)
{
  return each([&](std::size_t j) { return a.x[j] >> n; });
}
template <int n>
LANE_INLINE vec v_slli(vec a)
{
  return each([&](std::size_t j) { return a.x[j] << n; });
}
// Bits above what the multipliers read, gathered without a branch: the field code keeps
// every multiplier input within them, so this stays zero.
u64 g_unread_bits = 0;

LANE_INLINE vec v_mul32(vec a, vec b)
{
  return each([&](std::size_t j) {
    g_unread_bits |= (a.x[j] | b.x[j]) >> 32;
    return (a.x[j] & 0xffffffffu) * (b.x[j] & 0xffffffffu);
  });
}
LANE_INLINE vec v_madd_lo(vec a, vec b, vec c)
{
  return each([&](std::size_t j) {
    g_unread_bits |= (b.x[j] | c.x[j]) >> 52;
    return a.x[j] + (u64(u128(b.x[j] & M52) * (c.x[j] & M52)) & M52);
  });
}
LANE_INLINE vec v_madd_hi(vec a, vec b, vec c)
{
  return each([&](std::size_t j) {
    g_unread_bits |= (b.x[j] | c.x[j]) >> 52;
    return a.x[j] + u64((u128(b.x[j] & M52) * (c.x[j] & M52)) >> 52);
  });
}
// A mask register selects without a branch; so does this.
LANE_INLINE vec v_blend(unsigned lanes, vec a, vec b)
{
  return each([&](std::size_t j) {
    const u64 m = u64(0) - u64((lanes >> j) & 1);
    return a.x[j] ^ ((a.x[j] ^ b.x[j]) & m);
  });
}
LANE_INLINE unsigned v_test_lanes(vec a, vec b)
{
  unsigned r = 0;
  for (std::size_t j = 0; j < KERNEL_LANES; ++j)
  {
    const u64 t = a.x[j] & b.x[j];
    r |= unsigned((t | (u64(0) - t)) >> 63) << j;
  }
  return r;
}
LANE_INLINE vec v_load(const u64* p) { return each([&](std::size_t j) { return p[j]; }); }
LANE_INLINE void v_store(u64* p, vec a) { std::memcpy(p, a.x, sizeof(a.x)); }

// The group code's subgroup check works on public keys and branches on them by design, so
// it has no place in this check of secret data and stays unused here.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
namespace field52 {
#include "crypto/batch_scan_field_ifma.inc"
#include "crypto/batch_scan_group.inc"
} // namespace field52

namespace field25 {
#include "crypto/batch_scan_field_mul32.inc"
#include "crypto/batch_scan_group.inc"
} // namespace field25
#pragma GCC diagnostic pop

using derive_fn = void (*)(unsigned char (*)[32], unsigned char*, const unsigned char (*)[32], std::size_t,
                           const unsigned char*);

// 0 when the kernel's code agrees with libsodium and meets the secret in no branch or
// index (valgrind counts the latter).
int check_field(const char* name, derive_fn derive)
{
  unsigned char keys[KERNEL_LANES][32];
  for (std::size_t j = 0; j < KERNEL_LANES; ++j)
  {
    unsigned char r[32] = {0};
    r[0] = static_cast<unsigned char>(3 + 11 * j);
    r[5] = static_cast<unsigned char>(j);
    if (crypto_scalarmult_ed25519_base_noclamp(keys[j], r) != 0)
      return 1;
  }
  // A refused lane beside the others: a key altered until it is off the curve.
  for (unsigned char flip = 1; crypto_core_ed25519_is_valid_point(keys[6]); ++flip)
    keys[6][0] ^= flip;
  unsigned char secret[32];
  for (int round = 0; round < 2; ++round)
  {
    for (int i = 0; i < 32; ++i)
      secret[i] = static_cast<unsigned char>(37 * i + 91 * round + 5);
    secret[31] &= 0x0f;
    unsigned char expected[KERNEL_LANES][32], eight[32] = {8}, a8[32];
    bool expected_ok[KERNEL_LANES];
    crypto_core_ed25519_scalar_mul(a8, eight, secret);
    for (std::size_t j = 0; j < KERNEL_LANES; ++j)
      expected_ok[j] = crypto_scalarmult_ed25519_noclamp(expected[j], a8, keys[j]) == 0;

    VALGRIND_MAKE_MEM_UNDEFINED(secret, sizeof(secret));
    unsigned char out[KERNEL_LANES][32];
    unsigned char ok[KERNEL_LANES];
    std::memset(out, 0, sizeof(out));
    derive(out, ok, keys, KERNEL_LANES, secret);
    // The results are secret too; only their use from here on may branch.
    VALGRIND_MAKE_MEM_DEFINED(out, sizeof(out));
    VALGRIND_MAKE_MEM_DEFINED(&g_unread_bits, sizeof(g_unread_bits));
    if (g_unread_bits != 0)
    {
      std::printf("%s: a multiplier input wider than the multiplier reads\n", name);
      return 1;
    }
    VALGRIND_MAKE_MEM_DEFINED(secret, sizeof(secret));
    for (std::size_t j = 0; j < KERNEL_LANES; ++j)
    {
      if ((ok[j] != 0) != expected_ok[j] || (ok[j] && std::memcmp(out[j], expected[j], 32) != 0))
      {
        std::printf("%s: lane %zu differs from libsodium\n", name, j);
        return 1;
      }
    }
    if (ok[6])
    {
      std::printf("%s: the altered key was expected to be refused\n", name);
      return 1;
    }
  }
  return 0;
}

// After a call with the secrets marked defined again: no multiplier input was wider than
// the multiplier reads, and every lane is libsodium's.
int lanes_as_expected(const char* name, const char* what, const unsigned char (*out)[32],
                      const unsigned char (*expected)[32])
{
  VALGRIND_MAKE_MEM_DEFINED(&g_unread_bits, sizeof(g_unread_bits));
  if (g_unread_bits != 0)
  {
    std::printf("%s: a multiplier input wider than the multiplier reads\n", name);
    return 1;
  }
  for (std::size_t j = 0; j < KERNEL_LANES; ++j)
    if (std::memcmp(out[j], expected[j], 32) != 0)
    {
      std::printf("%s: %s lane %zu differs from libsodium\n", name, what, j);
      return 1;
    }
  return 0;
}

using multiply_fn = void (*)(unsigned char (*)[32], const u64 (*)[4][4], const unsigned char (*)[32], std::size_t);

// The words of prime-order points that the multiplication takes, through the kernel's
// own decoder (the points are public).
void points_of(u64 (*points)[4][4], const unsigned char (*keys)[32])
{
  using namespace field52;
  gp3 p;
  decode_lanes(p, keys, KERNEL_LANES);
  const fv* c[4] = {&p.x, &p.y, &p.z, &p.t};
  for (int k = 0; k < 4; ++k)
  {
    fv_lanes l;
    fv_freeze(l, *c[k]);
    for (std::size_t j = 0; j < KERNEL_LANES; ++j)
      lane_to_words(points[j][k], l, j);
  }
}

// call(out, secrets) with a secret per lane marked undefined; lane j must be libsodium's
// secret times points[j].
template <typename Call>
int check_secret_lanes(const char* name, const char* what, const unsigned char (*points)[32], const Call& call)
{
  unsigned char secrets[KERNEL_LANES][32], expected[KERNEL_LANES][32];
  for (std::size_t j = 0; j < KERNEL_LANES; ++j)
  {
    for (int i = 0; i < 32; ++i)
      secrets[j][i] = static_cast<unsigned char>(29 * i + 71 * j + 3);
    secrets[j][31] &= 0x0f;
    if (crypto_scalarmult_ed25519_noclamp(expected[j], secrets[j], points[j]) != 0)
      return 1;
  }
  VALGRIND_MAKE_MEM_UNDEFINED(secrets, sizeof(secrets));
  unsigned char out[KERNEL_LANES][32];
  call(out, secrets);
  VALGRIND_MAKE_MEM_DEFINED(out, sizeof(out));
  VALGRIND_MAKE_MEM_DEFINED(secrets, sizeof(secrets));
  return lanes_as_expected(name, what, out, expected);
}

// The same for the multiplication with one secret per lane.
int check_multiply(const char* name, multiply_fn multiply)
{
  unsigned char keys[KERNEL_LANES][32];
  for (std::size_t j = 0; j < KERNEL_LANES; ++j)
  {
    unsigned char r[32] = {0};
    r[0] = static_cast<unsigned char>(7 + 13 * j);
    r[9] = static_cast<unsigned char>(j + 1);
    if (crypto_scalarmult_ed25519_base_noclamp(keys[j], r) != 0)
      return 1;
  }
  u64 points[KERNEL_LANES][4][4];
  points_of(points, keys);
  return check_secret_lanes(name, "multiplied", keys,
                            [&](unsigned char (*out)[32], const unsigned char (*secrets)[32]) {
                              multiply(out, points, secrets, KERNEL_LANES);
                            });
}

using multiply_mapped_fn = void (*)(unsigned char (*)[32], const unsigned char (*)[32], const unsigned char (*)[32],
                                    std::size_t);

// The same for key images from hashed keys: the values and the points the kernel's own
// map makes of them are public; libsodium multiplies the points' encodings.
int check_multiply_mapped(const char* name, multiply_mapped_fn multiply_mapped)
{
  unsigned char values[KERNEL_LANES][32], points[KERNEL_LANES][32];
  for (std::size_t j = 0; j < KERNEL_LANES; ++j)
    for (int i = 0; i < 32; ++i)
      values[j][i] = static_cast<unsigned char>(37 * i + 101 * j + 5);
  {
    using namespace field52;
    gp3 p;
    map_to_points(p, values, KERNEL_LANES);
    encode_lanes(points, gp2{p.x, p.y, p.z}, (1u << KERNEL_LANES) - 1);
  }
  return check_secret_lanes(name, "mapped and multiplied", points,
                            [&](unsigned char (*out)[32], const unsigned char (*secrets)[32]) {
                              multiply_mapped(out, values, secrets, KERNEL_LANES);
                            });
}

using tables_fn = bool (*)(crypto::batch_scan_base_tables*, const unsigned char*, const unsigned char*);
using multiply_base_fn = void (*)(unsigned char (*)[32], const unsigned char (*)[32], const u64*, std::size_t,
                                  const crypto::batch_scan_base_tables*);

// Tables of G and of H = 7G (into h), made by the kernel's own code (public data).
bool test_tables(const char* name, tables_fn make_tables, crypto::batch_scan_base_tables* tables, unsigned char* h)
{
  unsigned char g[32], one[32] = {1}, seven[32] = {7};
  if (crypto_scalarmult_ed25519_base_noclamp(g, one) != 0 || crypto_scalarmult_ed25519_base_noclamp(h, seven) != 0 ||
      !make_tables(tables, g, h))
  {
    std::printf("%s: the tables were not made\n", name);
    return false;
  }
  return true;
}

// The same for the fixed-base multiplication: secrets and amounts differ by lane, the
// tables are public.
int check_multiply_base(const char* name, tables_fn make_tables, multiply_base_fn multiply_base)
{
  static crypto::batch_scan_base_tables tables;
  unsigned char h[32];
  if (!test_tables(name, make_tables, &tables, h))
    return 1;
  unsigned char secrets[KERNEL_LANES][32], expected[KERNEL_LANES][32];
  u64 amounts[KERNEL_LANES];
  for (std::size_t j = 0; j < KERNEL_LANES; ++j)
  {
    for (int i = 0; i < 32; ++i)
      secrets[j][i] = static_cast<unsigned char>(43 * i + 17 * j + 9);
    secrets[j][31] &= 0x7f;
    amounts[j] = 0x0123456789abcdefULL * (j + 1) + j;
    unsigned char factor[32] = {}, sg[32], ah[32];
    for (int i = 0; i < 8; ++i)
      factor[i] = static_cast<unsigned char>(amounts[j] >> (8 * i));
    if (crypto_scalarmult_ed25519_base_noclamp(sg, secrets[j]) != 0 ||
        crypto_scalarmult_ed25519_noclamp(ah, factor, h) != 0 || crypto_core_ed25519_add(expected[j], sg, ah) != 0)
      return 1;
  }
  VALGRIND_MAKE_MEM_UNDEFINED(secrets, sizeof(secrets));
  VALGRIND_MAKE_MEM_UNDEFINED(amounts, sizeof(amounts));
  unsigned char out[KERNEL_LANES][32];
  multiply_base(out, secrets, amounts, KERNEL_LANES, &tables);
  VALGRIND_MAKE_MEM_DEFINED(out, sizeof(out));
  VALGRIND_MAKE_MEM_DEFINED(secrets, sizeof(secrets));
  VALGRIND_MAKE_MEM_DEFINED(amounts, sizeof(amounts));
  return lanes_as_expected(name, "fixed-base", out, expected);
}

using subtract_base_fn = void (*)(unsigned char (*)[32], unsigned char*, const unsigned char (*)[32],
                                  const unsigned char (*)[32], std::size_t, const crypto::batch_scan_base_tables*);

// keys[j] - secrets[j] * G with the secrets marked undefined, against libsodium.
int check_subtract_base(const char* name, tables_fn make_tables, subtract_base_fn subtract_base)
{
  static crypto::batch_scan_base_tables tables;
  unsigned char h[32];
  if (!test_tables(name, make_tables, &tables, h))
    return 1;
  unsigned char keys[KERNEL_LANES][32], secrets[KERNEL_LANES][32], expected[KERNEL_LANES][32];
  for (std::size_t j = 0; j < KERNEL_LANES; ++j)
  {
    unsigned char r[32] = {0};
    r[0] = static_cast<unsigned char>(5 + 19 * j);
    r[7] = static_cast<unsigned char>(j + 3);
    for (int i = 0; i < 32; ++i)
      secrets[j][i] = static_cast<unsigned char>(53 * i + 23 * j + 1);
    secrets[j][31] &= 0x0f;
    unsigned char sg[32];
    if (crypto_scalarmult_ed25519_base_noclamp(keys[j], r) != 0 ||
        crypto_scalarmult_ed25519_base_noclamp(sg, secrets[j]) != 0 || crypto_core_ed25519_sub(expected[j], keys[j], sg) != 0)
      return 1;
  }
  VALGRIND_MAKE_MEM_UNDEFINED(secrets, sizeof(secrets));
  unsigned char out[KERNEL_LANES][32], ok[KERNEL_LANES];
  subtract_base(out, ok, keys, secrets, KERNEL_LANES, &tables);
  VALGRIND_MAKE_MEM_DEFINED(out, sizeof(out));
  VALGRIND_MAKE_MEM_DEFINED(secrets, sizeof(secrets));
  for (std::size_t j = 0; j < KERNEL_LANES; ++j)
    if (!ok[j])
    {
      std::printf("%s: subtracted lane %zu refused\n", name, j);
      return 1;
    }
  return lanes_as_expected(name, "subtracted", out, expected);
}

} // namespace

int main()
{
  if (sodium_init() < 0)
    return 1;
  if (check_field("52-bit limbs", field52::derive_lanes) != 0 || check_field("25/26-bit limbs", field25::derive_lanes) != 0)
    return 1;
  if (check_multiply("52-bit limbs", field52::multiply_lanes) != 0 ||
      check_multiply("25/26-bit limbs", field25::multiply_lanes) != 0)
    return 1;
  if (check_multiply_mapped("52-bit limbs", field52::multiply_mapped_lanes) != 0 ||
      check_multiply_mapped("25/26-bit limbs", field25::multiply_mapped_lanes) != 0)
    return 1;
  if (check_multiply_base("52-bit limbs", field52::base_tables_make, field52::multiply_base_lanes) != 0 ||
      check_multiply_base("25/26-bit limbs", field25::base_tables_make, field25::multiply_base_lanes) != 0)
    return 1;
  if (check_subtract_base("52-bit limbs", field52::base_tables_make, field52::subtract_base_lanes) != 0 ||
      check_subtract_base("25/26-bit limbs", field25::base_tables_make, field25::subtract_base_lanes) != 0)
    return 1;
  std::puts("no secret-dependent branch or index");
  return 0;
}
