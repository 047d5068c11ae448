// Scanning arithmetic on edwards25519 for 64-bit x86; contract in ed25519_x64.h.
//
// Field elements are four 64-bit limbs holding any value below 2^256 that is congruent
// to the element modulo p = 2^255 - 19, multiplied by crypto/field_x64.h (MULX with the
// two ADCX/ADOX carry chains), so this unit needs BMI2 and ADX; callers check for them
// at run time (crypto::ed25519_x64_supported).
#include "crypto/ed25519_x64.h"
#include "crypto/cpu_features.h"
#include "crypto/field_x64.h"

#include <emmintrin.h>

#include <cstdint>
#include <cstring>

#define FP_INLINE inline __attribute__((always_inline))

namespace {

using u64 = std::uint64_t;
using u128 = unsigned __int128;

#include "crypto/ed25519_x64_table.inc"

struct fe { u64 v[4]; };

// Extended (X:Y:Z:T), x = X/Z, y = Y/Z, xy = T/Z.
struct p3 { fe x, y, z, t; };
// Projective (X:Y:Z).
struct p2 { fe x, y, z; };
// Completed: x = X/Z, y = Y/T.
struct p1p1 { fe x, y, z, t; };
// Addend of a general point: (Y-X, Y+X, 2Z, 2dT); keeping 2Z saves a doubling per
// addition.
struct pniels { fe ym, yp, z2, t2d; };
// Addend with Z = 1: (y-x, y+x, 2dxy).
struct niels { fe ym, yp, t2d; };

// d = -121665/121666 mod p, 2d and sqrt(-1) = 2^((p-1)/4), fully reduced.
constexpr fe FE_D = {{0x75eb4dca135978a3ULL, 0x00700a4d4141d8abULL, 0x8cc740797779e898ULL, 0x52036cee2b6ffe73ULL}};
constexpr fe FE_D2 = {{0xebd69b9426b2f159ULL, 0x00e0149a8283b156ULL, 0x198e80f2eef3d130ULL, 0x2406d9dc56dffce7ULL}};
constexpr fe FE_SQRTM1 = {{0xc4ee1b274a0ea0b0ULL, 0x2f431806ad2fe478ULL, 0x2b4d00993dfbd7a7ULL, 0x2b8324804fc1df0bULL}};

FP_INLINE void fe_1(fe& h) { h = fe{{1, 0, 0, 0}}; }

// The arithmetic itself is the x86-64 field of the group backend (crypto/field_x64.h),
// on the same four words.
FP_INLINE void fe_add(fe& h, const fe& f, const fe& g) { f_add(h.v, f.v, g.v); }
// REQUIRES: f and g below 2^255 + 2^11 (products, squares, decoded or folded values).
FP_INLINE void fe_add_reduced(fe& h, const fe& f, const fe& g) { f_add_reduced(h.v, f.v, g.v); }
// sum = f + g, diff = f - g; REQUIRES: f and g below 2^255 + 2^11.
FP_INLINE void fe_addsub_reduced(fe& sum, fe& diff, const fe& f, const fe& g)
{
  f_addsub_reduced(sum.v, diff.v, f.v, g.v);
}
FP_INLINE void fe_fold_top(fe& h) { f_fold_top(h.v); }
FP_INLINE void fe_sub(fe& h, const fe& f, const fe& g) { f_sub(h.v, f.v, g.v); }
FP_INLINE void fe_neg(fe& h, const fe& f) { f_neg(h.v, f.v); }
FP_INLINE void fe_mul(fe& h, const fe& f, const fe& g) { f_mul(h.v, f.v, g.v); }
FP_INLINE void fe_sq(fe& h, const fe& f) { f_sq(h.v, f.v); }

void fe_sq_n(fe& h, const fe& f, int n) { f_sq_n(h.v, f.v, n); }

// z^(2^250 - 1), and z^11 on the side: the common head of both exponentiations.
void fe_pow_head(fe& z250, fe& z11, const fe& z)
{
  fe z2, z9, t, z5, z10, z20, z50, z100;
  fe_sq(z2, z);
  fe_sq_n(t, z2, 2);
  fe_mul(z9, t, z);
  fe_mul(z11, z9, z2);
  fe_sq(t, z11);
  fe_mul(z5, t, z9);      // 2^5 - 1
  fe_sq_n(t, z5, 5);
  fe_mul(z10, t, z5);     // 2^10 - 1
  fe_sq_n(t, z10, 10);
  fe_mul(z20, t, z10);    // 2^20 - 1
  fe_sq_n(t, z20, 20);
  fe_mul(t, t, z20);      // 2^40 - 1
  fe_sq_n(t, t, 10);
  fe_mul(z50, t, z10);    // 2^50 - 1
  fe_sq_n(t, z50, 50);
  fe_mul(z100, t, z50);   // 2^100 - 1
  fe_sq_n(t, z100, 100);
  fe_mul(t, t, z100);     // 2^200 - 1
  fe_sq_n(t, t, 50);
  fe_mul(z250, t, z50);   // 2^250 - 1
}

// z^(p - 2) = z^(2^255 - 21)
void fe_invert(fe& h, const fe& z)
{
  fe z250, z11;
  fe_pow_head(z250, z11, z);
  fe_sq_n(z250, z250, 5);
  fe_mul(h, z250, z11);
}

// z^((p - 5) / 8) = z^(2^252 - 3)
void fe_pow2523(fe& h, const fe& z)
{
  fe z250, z11;
  fe_pow_head(z250, z11, z);
  fe_sq_n(z250, z250, 2);
  fe_mul(h, z250, z);
}

// The canonical value (below p), in constant time.
void fe_freeze(u64 t[4], const fe& f) { f_freeze(t, f.v); }

void fe_tobytes(unsigned char* s, const fe& f)
{
  u64 t[4];
  fe_freeze(t, f);
  for (int i = 0; i < 4; ++i)
    for (int k = 0; k < 8; ++k)
      s[8 * i + k] = static_cast<unsigned char>(t[i] >> (8 * k));
}

// Low 255 bits of the 32 bytes.
inline void fe_frombytes(fe& h, const unsigned char* s)
{
  h.v[0] = f_load64(s);
  h.v[1] = f_load64(s + 8);
  h.v[2] = f_load64(s + 16);
  h.v[3] = f_load64(s + 24) & ~(u64(1) << 63);
}

bool fe_equal_vartime(const fe& f, const fe& g)
{
  u64 a[4], b[4];
  fe_freeze(a, f);
  fe_freeze(b, g);
  return std::memcmp(a, b, sizeof(a)) == 0;
}

bool fe_iszero_vartime(const fe& f)
{
  u64 a[4];
  fe_freeze(a, f);
  return (a[0] | a[1] | a[2] | a[3]) == 0;
}

unsigned fe_parity(const fe& f)
{
  u64 a[4];
  fe_freeze(a, f);
  return static_cast<unsigned>(a[0] & 1);
}

FP_INLINE void fe_cmov(fe& h, const fe& g, u64 mask) { f_cmov(h.v, g.v, mask); }

bool y_not_canonical(const unsigned char* s)
{
  if ((s[31] & 0x7f) != 0x7f)
    return false;
  for (int i = 30; i >= 1; --i)
    if (s[i] != 0xff)
      return false;
  return s[0] >= 0xed;
}

// Decodes a public point, refusing what the portable decoder refuses.
bool decode_vartime(p3& r, const unsigned char* s)
{
  if (y_not_canonical(s))
    return false;
  const unsigned sign = s[31] >> 7;
  fe u, v, v3, vxx, t;
  fe_frombytes(r.y, s);
  fe_1(r.z);
  fe_sq(u, r.y);
  fe_mul(v, u, FE_D);
  fe_sub(u, u, r.z);  // y^2 - 1
  fe_add(v, v, r.z);  // d y^2 + 1

  // x = u v^3 (u v^7)^((p-5)/8)
  fe_sq(v3, v);
  fe_mul(v3, v3, v);
  fe_sq(t, v3);
  fe_mul(t, t, v);
  fe_mul(t, t, u);
  fe_pow2523(t, t);
  fe_mul(t, t, v3);
  fe_mul(r.x, t, u);

  fe_sq(vxx, r.x);
  fe_mul(vxx, vxx, v);
  if (!fe_equal_vartime(vxx, u))
  {
    fe nu;
    fe_neg(nu, u);
    if (!fe_equal_vartime(vxx, nu))
      return false;
    fe_mul(r.x, r.x, FE_SQRTM1);
  }
  if (fe_iszero_vartime(r.x))
  {
    if (sign)
      return false;
  }
  else if (fe_parity(r.x) != sign)
  {
    fe_neg(r.x, r.x);
    fe_fold_top(r.x);
  }
  fe_mul(r.t, r.x, r.y);
  return true;
}

void encode(unsigned char* out, const fe& x, const fe& y, const fe& z)
{
  fe zi, ax, ay;
  fe_invert(zi, z);
  fe_mul(ax, x, zi);
  fe_mul(ay, y, zi);
  fe_tobytes(out, ay);
  out[31] ^= static_cast<unsigned char>(fe_parity(ax) << 7);
}

FP_INLINE void p1p1_to_p2(p2& r, const p1p1& p)
{
  fe_mul(r.x, p.x, p.t);
  fe_mul(r.y, p.y, p.z);
  fe_mul(r.z, p.z, p.t);
}

FP_INLINE void p1p1_to_p3(p3& r, const p1p1& p)
{
  fe_mul(r.x, p.x, p.t);
  fe_mul(r.y, p.y, p.z);
  fe_mul(r.z, p.z, p.t);
  fe_mul(r.t, p.x, p.y);
}

// 2P for a = -1: A = X^2, B = Y^2, C = 2Z^2; x = ((X+Y)^2 - A - B)/(B - A),
// y = (A + B)/(C - (B - A)).
// REQUIRES: X and Y below 2^255 + 2^11.
FP_INLINE void dbl(p1p1& r, const p2& p)
{
  fe a, b, c, s;
  fe_sq(a, p.x);
  fe_sq(b, p.y);
  fe_sq(c, p.z);
  fe_add_reduced(c, c, c);
  fe_add_reduced(s, p.x, p.y);
  fe_sq(s, s);
  fe_addsub_reduced(r.y, r.z, b, a);
  fe_sub(r.x, s, r.y);
  fe_sub(r.t, c, r.z);
}

// REQUIRES: p's X and Y below 2^255 + 2^11.
FP_INLINE void add_pniels(p1p1& r, const p3& p, const pniels& q)
{
  fe a, b, c, d, sum, diff;
  fe_addsub_reduced(sum, diff, p.y, p.x);
  fe_mul(a, diff, q.ym);
  fe_mul(b, sum, q.yp);
  fe_mul(c, p.t, q.t2d);
  fe_mul(d, p.z, q.z2);
  fe_addsub_reduced(r.y, r.x, b, a);
  fe_addsub_reduced(r.z, r.t, d, c);
}

// p + q for q = (Y-X, Y+X, 2Z, 2dT) when neg is zero, p + (Y-X, Y+X, 2Z, -2dT) when it
// is all ones: negating 2dT swaps the sum and the difference that leave with Z and T.
FP_INLINE void add_pniels_signed(p1p1& r, const p3& p, const pniels& q, u64 neg)
{
  add_pniels(r, p, q);
  f_cswap(r.z.v, r.t.v, neg);
}

FP_INLINE void add_niels(p1p1& r, const p3& p, const niels& q)
{
  fe a, b, c, d, s;
  fe_sub(s, p.y, p.x);
  fe_mul(a, s, q.ym);
  fe_add(s, p.y, p.x);
  fe_mul(b, s, q.yp);
  fe_mul(c, p.t, q.t2d);
  fe_add(d, p.z, p.z);
  fe_sub(r.x, b, a);
  fe_add(r.y, b, a);
  fe_add(r.z, d, c);
  fe_sub(r.t, d, c);
}


void p3_to_pniels(pniels& r, const p3& p)
{
  fe_sub(r.ym, p.y, p.x);
  fe_add(r.yp, p.y, p.x);
  fe_add(r.z2, p.z, p.z);
  fe_mul(r.t2d, p.t, FE_D2);
}

// Table of P, 2P, ..., 8P.
void base_precomp(pniels tab[8], const p3& p)
{
  p3_to_pniels(tab[0], p);
  for (int k = 1; k < 8; ++k)
  {
    p1p1 s;
    p3 q;
    add_pniels(s, p, tab[k - 1]);
    p1p1_to_p3(q, s);
    p3_to_pniels(tab[k], q);
  }
}

// 64 signed radix-16 digits: 0..62 in -8..7, digit 63 in 0..16.
void window4(signed char e[64], const unsigned char* s)
{
  for (int i = 0; i < 32; ++i)
  {
    e[2 * i] = static_cast<signed char>(s[i] & 15);
    e[2 * i + 1] = static_cast<signed char>(s[i] >> 4);
  }
  int carry = 0;
  for (int i = 0; i < 63; ++i)
  {
    int v = e[i] + carry;
    carry = (v + 8) >> 4;
    e[i] = static_cast<signed char>(v - (carry << 4));
  }
  e[63] = static_cast<signed char>(e[63] + carry);
}

// |b| and b's sign as an all-ones mask, without branches.
inline void digit_split(u64& abs, u64& neg, signed char b)
{
  const u64 sb = static_cast<u64>(static_cast<std::int64_t>(b));
  neg = static_cast<u64>(static_cast<std::int64_t>(sb) >> 63);
  abs = (sb ^ neg) - neg;
}

inline u64 ct_eq(u64 a, u64 b)
{
  const u64 x = a ^ b;
  // (x - 1) has bit 63 set only for x = 0, since x is small here.
  return static_cast<u64>(-static_cast<std::int64_t>((x - 1) >> 63));
}

// Adds into acc the 128-bit lanes of entry u - 1 of eight entries stride bytes apart
// (none for u = 0: acc then keeps the neutral addend the caller put there), then swaps
// the first two field elements (Y-X and Y+X) where neg is all ones. Every entry is read
// and masked: the selection costs the same for every digit.
template <int lanes>
FP_INLINE void pick_lanes(__m128i (&acc)[lanes], const void* first, std::size_t stride, u64 u, u64 neg)
{
  for (int j = 0; j < 8; ++j)
  {
    const __m128i m = _mm_set1_epi64x(static_cast<long long>(ct_eq(u, static_cast<u64>(j + 1))));
    const __m128i* e = reinterpret_cast<const __m128i*>(static_cast<const char*>(first) + j * stride);
    for (int k = 0; k < lanes; ++k)
      acc[k] = _mm_or_si128(acc[k], _mm_and_si128(_mm_loadu_si128(e + k), m));
  }
  const __m128i nm = _mm_set1_epi64x(static_cast<long long>(neg));
  for (int k = 0; k < 2; ++k)
  {
    const __m128i x = _mm_and_si128(_mm_xor_si128(acc[k], acc[2 + k]), nm);
    acc[k] = _mm_xor_si128(acc[k], x);
    acc[2 + k] = _mm_xor_si128(acc[2 + k], x);
  }
}

// Entry |b| of tab (the neutral addend for 0), with Y-X and Y+X swapped for b < 0 and
// neg set to all ones then: the sign of 2dT is left to the addition (add_pniels_signed).
void choose_tp(pniels& r, u64& neg, const pniels tab[8], signed char b)
{
  static_assert(sizeof(pniels) == 8 * sizeof(__m128i), "pniels is four packed field elements");
  u64 u;
  digit_split(u, neg, b);
  const __m128i zero_mask = _mm_set1_epi64x(static_cast<long long>(ct_eq(u, 0)));
  const __m128i one = _mm_and_si128(_mm_set_epi64x(0, 1), zero_mask);
  __m128i acc[8] = {one, _mm_setzero_si128(), one, _mm_setzero_si128(),
                    _mm_and_si128(_mm_set_epi64x(0, 2), zero_mask), _mm_setzero_si128(), _mm_setzero_si128(),
                    _mm_setzero_si128()};
  pick_lanes(acc, tab, sizeof(pniels), u, neg);
  __m128i* out = reinterpret_cast<__m128i*>(&r);
  for (int k = 0; k < 8; ++k)
    _mm_storeu_si128(out + k, acc[k]);
}

// Entry |b| of position pos of the fixed-base table, same conventions, with 2dxy negated
// here for b < 0.
void choose_t(niels& r, int pos, signed char b)
{
  static_assert(sizeof(ge25519_base_multiples_niels[0][0]) == 6 * sizeof(__m128i), "three packed field elements");
  u64 u, neg;
  digit_split(u, neg, b);
  const __m128i zero_mask = _mm_set1_epi64x(static_cast<long long>(ct_eq(u, 0)));
  const __m128i one = _mm_and_si128(_mm_set_epi64x(0, 1), zero_mask);
  __m128i acc[6] = {one, _mm_setzero_si128(), one, _mm_setzero_si128(), _mm_setzero_si128(), _mm_setzero_si128()};
  const std::uint64_t (*row)[3][4] = ge25519_base_multiples_niels[pos];
  pick_lanes(acc, row, sizeof(row[0]), u, neg);
  __m128i* ym = reinterpret_cast<__m128i*>(r.ym.v);
  __m128i* yp = reinterpret_cast<__m128i*>(r.yp.v);
  fe t;
  __m128i* tv = reinterpret_cast<__m128i*>(t.v);
  for (int k = 0; k < 2; ++k)
  {
    _mm_storeu_si128(ym + k, acc[k]);
    _mm_storeu_si128(yp + k, acc[2 + k]);
    _mm_storeu_si128(tv + k, acc[4 + k]);
  }
  fe_neg(r.t2d, t);
  fe_cmov(r.t2d, t, ~neg);
}

inline void p3_to_p2(p2& r, const p3& p)
{
  r.x = p.x;
  r.y = p.y;
  r.z = p.z;
}

// a * P from P's table; 252 doublings, 63 additions.
void scalarmult_p1p1(p1p1& r, const pniels tab[8], const unsigned char* a)
{
  signed char e[64];
  window4(e, a);
  pniels t;
  u64 neg;
  // The top digit is never negative, and its 2dT goes unused.
  choose_tp(t, neg, tab, e[63]);
  // (Y-X, Y+X, 2Z) gives (2X : 2Y : 2Z) directly, the neutral addend (0 : 2 : 2).
  p2 q;
  fe_sub(q.x, t.yp, t.ym);
  fe_add(q.y, t.yp, t.ym);
  q.z = t.z2;
  fe_fold_top(q.x);
  fe_fold_top(q.y);
  p3 acc;
  for (int i = 62; i >= 0; --i)
  {
    // Selected first: the look-up does not depend on the doublings and overlaps them.
    choose_tp(t, neg, tab, e[i]);
    dbl(r, q);
    p1p1_to_p2(q, r);
    dbl(r, q);
    p1p1_to_p2(q, r);
    dbl(r, q);
    p1p1_to_p2(q, r);
    dbl(r, q);
    p1p1_to_p3(acc, r);
    add_pniels_signed(r, acc, t, neg);
    if (i > 0)
      p1p1_to_p2(q, r);
  }
  volatile signed char* wipe = e;
  for (int i = 0; i < 64; ++i)
    wipe[i] = 0;
}

// s * G with the fixed-base table: 64 look-ups, 63 mixed additions, no doubling.
void scalarmult_base(p3& r, const unsigned char* s)
{
  signed char e[64];
  window4(e, s);
  niels t;
  choose_t(t, 0, e[0]);
  // Position 0 holds 2xy: (y-x, y+x, 2xy) is (X, Y, Z, T) = (2x, 2y, 2, 2xy).
  fe_sub(r.x, t.yp, t.ym);
  fe_add(r.y, t.yp, t.ym);
  r.t = t.t2d;
  r.z = fe{{2, 0, 0, 0}};
  for (int i = 1; i < 64; ++i)
  {
    p1p1 s1;
    choose_t(t, i, e[i]);
    add_niels(s1, r, t);
    p1p1_to_p3(r, s1);
  }
  volatile signed char* wipe = e;
  for (int i = 0; i < 64; ++i)
    wipe[i] = 0;
}

} // namespace

bool crypto::ed25519_x64_supported()
{
  return cpu_features_have(CPU_FEATURE_BMI2 | CPU_FEATURE_ADX) != 0;
}

extern "C" int pellar_crypto_amd64_64_24k_generate_key_derivation(unsigned char* out, const unsigned char* tx_pub,
                                                                  const unsigned char* secret)
{
  p3 r;
  if (!decode_vartime(r, tx_pub))
    return -1;
  pniels tab[8];
  base_precomp(tab, r);
  p1p1 s;
  scalarmult_p1p1(s, tab, secret);
  p2 q;
  for (int i = 0; i < 3; ++i)
  {
    p1p1_to_p2(q, s);
    dbl(s, q);
  }
  p1p1_to_p2(q, s);
  encode(out, q.x, q.y, q.z);
  return 0;
}

extern "C" int pellar_crypto_amd64_64_24k_generate_subaddress_public_key(unsigned char* out,
                                                                         const unsigned char* out_pub,
                                                                         const unsigned char* scalar)
{
  p3 p;
  if (!decode_vartime(p, out_pub))
    return -1;
  p3 sg;
  scalarmult_base(sg, scalar);
  fe_neg(sg.x, sg.x);
  fe_neg(sg.t, sg.t);
  pniels n;
  p3_to_pniels(n, sg);
  p1p1 s;
  add_pniels(s, p, n);
  p2 q;
  p1p1_to_p2(q, s);
  encode(out, q.x, q.y, q.z);
  return 0;
}

namespace {
// out = a * P, encoded; REQUIRES: P's X and Y below 2^255 + 2^11.
void multiply_and_encode(unsigned char* out, const p3& p, const unsigned char* scalar)
{
  pniels tab[8];
  base_precomp(tab, p);
  p1p1 s;
  scalarmult_p1p1(s, tab, scalar);
  p2 q;
  p1p1_to_p2(q, s);
  encode(out, q.x, q.y, q.z);
}
} // namespace

extern "C" int pellar_crypto_amd64_64_24k_ge25519_scalarmult(unsigned char* out, const unsigned char* pub,
                                                             const unsigned char* scalar)
{
  p3 r;
  if (!decode_vartime(r, pub))
    return -1;
  multiply_and_encode(out, r, scalar);
  return 0;
}

extern "C" void ed25519_x64_scalarmult_extended(unsigned char* out, const std::uint64_t (*q)[4],
                                                const unsigned char* scalar)
{
  p3 r;
  std::memcpy(r.x.v, q[0], sizeof(r.x.v));
  std::memcpy(r.y.v, q[1], sizeof(r.y.v));
  std::memcpy(r.z.v, q[2], sizeof(r.z.v));
  std::memcpy(r.t.v, q[3], sizeof(r.t.v));
  // The table's additions want X and Y below 2^255 + 2^11.
  fe_fold_top(r.x);
  fe_fold_top(r.y);
  multiply_and_encode(out, r, scalar);
}

namespace {
// Encodes the n points (x[k] : y[k] : z[k]) with one field inversion for all of them
// (Montgomery's trick); no branch depends on the values. REQUIRES: every z[k] nonzero.
void encode_together(unsigned char* const* out, const fe* x, const fe* y, const fe* z, std::size_t n)
{
  fe prefix[2 * ED25519_X64_KEY_PAIRS_MAX];
  prefix[0] = z[0];
  for (std::size_t k = 1; k < n; ++k)
    fe_mul(prefix[k], prefix[k - 1], z[k]);
  fe inv;
  fe_invert(inv, prefix[n - 1]);
  for (std::size_t k = n; k-- > 0;)
  {
    fe zi, ax, ay;
    if (k > 0)
    {
      fe_mul(zi, inv, prefix[k - 1]);
      fe_mul(inv, inv, z[k]);
    }
    else
      zi = inv;
    fe_mul(ax, x[k], zi);
    fe_mul(ay, y[k], zi);
    fe_tobytes(out[k], ay);
    out[k][31] ^= static_cast<unsigned char>(fe_parity(ax) << 7);
  }
}

void public_keys_and_images(unsigned char (*pubs)[32], unsigned char (*images)[32], const u64 (*points)[4][4],
                            const unsigned char (*scalars)[32], std::size_t count)
{
  fe x[2 * ED25519_X64_KEY_PAIRS_MAX], y[2 * ED25519_X64_KEY_PAIRS_MAX], z[2 * ED25519_X64_KEY_PAIRS_MAX];
  unsigned char* out[2 * ED25519_X64_KEY_PAIRS_MAX];
  for (std::size_t i = 0; i < count; ++i)
  {
    p3 g;
    scalarmult_base(g, scalars[i]);
    x[2 * i] = g.x;
    y[2 * i] = g.y;
    z[2 * i] = g.z;
    out[2 * i] = pubs[i];
    p3 q;
    std::memcpy(q.x.v, points[i][0], sizeof(q.x.v));
    std::memcpy(q.y.v, points[i][1], sizeof(q.y.v));
    std::memcpy(q.z.v, points[i][2], sizeof(q.z.v));
    std::memcpy(q.t.v, points[i][3], sizeof(q.t.v));
    fe_fold_top(q.x);
    fe_fold_top(q.y);
    pniels tab[8];
    base_precomp(tab, q);
    p1p1 s;
    scalarmult_p1p1(s, tab, scalars[i]);
    p2 r;
    p1p1_to_p2(r, s);
    x[2 * i + 1] = r.x;
    y[2 * i + 1] = r.y;
    z[2 * i + 1] = r.z;
    out[2 * i + 1] = images[i];
  }
  encode_together(out, x, y, z, 2 * count);
}
} // namespace

extern "C" void ed25519_x64_public_keys_and_images(unsigned char (*pubs)[32], unsigned char (*images)[32],
                                                   const std::uint64_t (*points)[4][4],
                                                   const unsigned char (*scalars)[32], std::size_t count)
{
  public_keys_and_images(pubs, images, points, scalars, count);
}

extern "C" bool ed25519_x64_amount_table_make(ed25519_x64_amount_table* table, const unsigned char* h)
{
  static_assert(sizeof(table->rows[0]) == 8 * sizeof(pniels), "a row is eight addends");
  p3 p;
  if (!decode_vartime(p, h))
    return false;
  for (int k = 0; k < 17; ++k)
  {
    pniels tab[8];
    base_precomp(tab, p);
    std::memcpy(table->rows[k], tab, sizeof(tab));
    // 16 * P for the next row.
    p2 q;
    p3_to_p2(q, p);
    p1p1 s;
    for (int d = 0; d < 4; ++d)
    {
      dbl(s, q);
      p1p1_to_p2(q, s);
    }
    p1p1_to_p3(p, s);
  }
  return true;
}

namespace {
void commitments(unsigned char (*out)[32], const unsigned char (*masks)[32], const u64* amounts, std::size_t count,
                 const ed25519_x64_amount_table* table)
{
  static_assert(ED25519_X64_COMMITMENTS_MAX <= 2 * ED25519_X64_KEY_PAIRS_MAX, "encode_together's room");
  fe x[ED25519_X64_COMMITMENTS_MAX], y[ED25519_X64_COMMITMENTS_MAX], z[ED25519_X64_COMMITMENTS_MAX];
  unsigned char* dest[ED25519_X64_COMMITMENTS_MAX];
  for (std::size_t i = 0; i < count; ++i)
  {
    // 16 signed radix-16 digits in -8..7 and a top digit of 0 or 1, without branches.
    signed char e[17];
    u64 a = amounts[i];
    int carry = 0;
    for (int k = 0; k < 16; ++k)
    {
      const int v = static_cast<int>(a & 15) + carry;
      a >>= 4;
      carry = (v + 8) >> 4;
      e[k] = static_cast<signed char>(v - (carry << 4));
    }
    e[16] = static_cast<signed char>(carry);
    p3 acc;
    scalarmult_base(acc, masks[i]);
    p1p1 s;
    for (int k = 0; k < 17; ++k)
    {
      pniels t;
      u64 neg;
      choose_tp(t, neg, reinterpret_cast<const pniels*>(table->rows[k]), e[k]);
      add_pniels_signed(s, acc, t, neg);
      if (k < 16)
        p1p1_to_p3(acc, s);
    }
    p2 q;
    p1p1_to_p2(q, s);
    x[i] = q.x;
    y[i] = q.y;
    z[i] = q.z;
    dest[i] = out[i];
    volatile signed char* wipe = e;
    for (int k = 0; k < 17; ++k)
      wipe[k] = 0;
    a = 0;
  }
  encode_together(dest, x, y, z, count);
}
} // namespace

extern "C" void ed25519_x64_commitments(unsigned char (*out)[32], const unsigned char (*masks)[32],
                                        const std::uint64_t* amounts, std::size_t count,
                                        const ed25519_x64_amount_table* table)
{
  commitments(out, masks, amounts, count, table);
}

extern "C" void ed25519_x64_scalarmult_base(unsigned char* out, const unsigned char* scalar)
{
  p3 r;
  scalarmult_base(r, scalar);
  encode(out, r.x, r.y, r.z);
}

extern "C" void ed25519_x64_scalarmult_base_extended(std::uint64_t (*out)[4], const unsigned char* scalar)
{
  p3 r;
  scalarmult_base(r, scalar);
  std::memcpy(out[0], r.x.v, sizeof(r.x.v));
  std::memcpy(out[1], r.y.v, sizeof(r.y.v));
  std::memcpy(out[2], r.z.v, sizeof(r.z.v));
  std::memcpy(out[3], r.t.v, sizeof(r.t.v));
}
