// Scanning arithmetic on edwards25519 for 64-bit x86; contract in ed25519_x64.h.
//
// Field elements are five 51-bit limbs. Bounds kept throughout: a carried element has
// limbs below 2^51 + 2^15; sums and differences stay below 2^54, which the products
// accept (the widest column then stays below 2^115).
#include "crypto/ed25519_x64.h"

#include <cstdint>
#include <cstring>

namespace {

using u64 = std::uint64_t;
using u128 = unsigned __int128;

#include "crypto/ed25519_x64_table.inc"

constexpr u64 MASK51 = (u64(1) << 51) - 1;

struct fe { u64 v[5]; };

// Extended (X:Y:Z:T), x = X/Z, y = Y/Z, xy = T/Z.
struct p3 { fe x, y, z, t; };
// Projective (X:Y:Z).
struct p2 { fe x, y, z; };
// Completed: x = X/Z, y = Y/T.
struct p1p1 { fe x, y, z, t; };
// Addend of a general point: (Y-X, Y+X, Z, 2dT).
struct pniels { fe ym, yp, z, t2d; };
// Addend with Z = 1: (y-x, y+x, 2dxy).
struct niels { fe ym, yp, t2d; };

// d = -121665/121666 mod p, 2d and sqrt(-1) = 2^((p-1)/4), in radix 2^51.
constexpr fe FE_D = {{0x34dca135978a3, 0x1a8283b156ebd, 0x5e7a26001c029, 0x739c663a03cbb, 0x52036cee2b6ff}};
constexpr fe FE_D2 = {{0x69b9426b2f159, 0x35050762add7a, 0x3cf44c0038052, 0x6738cc7407977, 0x2406d9dc56dff}};
constexpr fe FE_SQRTM1 = {{0x61b274a0ea0b0, 0x0d5a5fc8f189d, 0x7ef5e9cbd0c60, 0x78595a6804c9e, 0x2b8324804fc1d}};

inline void fe_0(fe& h) { h = fe{{0, 0, 0, 0, 0}}; }
inline void fe_1(fe& h) { h = fe{{1, 0, 0, 0, 0}}; }

inline void fe_add(fe& h, const fe& f, const fe& g)
{
  for (int i = 0; i < 5; ++i)
    h.v[i] = f.v[i] + g.v[i];
}

// Adds 4p so that no limb goes negative while g stays below 2^53.
inline void fe_sub(fe& h, const fe& f, const fe& g)
{
  h.v[0] = (f.v[0] + 0x1fffffffffffb4) - g.v[0];
  h.v[1] = (f.v[1] + 0x1ffffffffffffc) - g.v[1];
  h.v[2] = (f.v[2] + 0x1ffffffffffffc) - g.v[2];
  h.v[3] = (f.v[3] + 0x1ffffffffffffc) - g.v[3];
  h.v[4] = (f.v[4] + 0x1ffffffffffffc) - g.v[4];
}

inline void fe_neg(fe& h, const fe& f)
{
  fe z;
  fe_0(z);
  fe_sub(h, z, f);
}

inline void fe_carry_wide(fe& h, u128 r0, u128 r1, u128 r2, u128 r3, u128 r4)
{
  r1 += static_cast<u64>(r0 >> 51);
  u64 h0 = static_cast<u64>(r0) & MASK51;
  r2 += static_cast<u64>(r1 >> 51);
  u64 h1 = static_cast<u64>(r1) & MASK51;
  r3 += static_cast<u64>(r2 >> 51);
  u64 h2 = static_cast<u64>(r2) & MASK51;
  r4 += static_cast<u64>(r3 >> 51);
  u64 h3 = static_cast<u64>(r3) & MASK51;
  u64 c = static_cast<u64>(r4 >> 51);
  u64 h4 = static_cast<u64>(r4) & MASK51;
  h0 += c * 19;
  h1 += h0 >> 51;
  h0 &= MASK51;
  h.v[0] = h0;
  h.v[1] = h1;
  h.v[2] = h2;
  h.v[3] = h3;
  h.v[4] = h4;
}

inline u128 mul64(u64 a, u64 b) { return static_cast<u128>(a) * b; }

inline void fe_mul(fe& h, const fe& f, const fe& g)
{
  const u64 f0 = f.v[0], f1 = f.v[1], f2 = f.v[2], f3 = f.v[3], f4 = f.v[4];
  const u64 g0 = g.v[0], g1 = g.v[1], g2 = g.v[2], g3 = g.v[3], g4 = g.v[4];
  const u64 g1_19 = g1 * 19, g2_19 = g2 * 19, g3_19 = g3 * 19, g4_19 = g4 * 19;
  u128 r0 = mul64(f0, g0) + mul64(f1, g4_19) + mul64(f2, g3_19) + mul64(f3, g2_19) + mul64(f4, g1_19);
  u128 r1 = mul64(f0, g1) + mul64(f1, g0) + mul64(f2, g4_19) + mul64(f3, g3_19) + mul64(f4, g2_19);
  u128 r2 = mul64(f0, g2) + mul64(f1, g1) + mul64(f2, g0) + mul64(f3, g4_19) + mul64(f4, g3_19);
  u128 r3 = mul64(f0, g3) + mul64(f1, g2) + mul64(f2, g1) + mul64(f3, g0) + mul64(f4, g4_19);
  u128 r4 = mul64(f0, g4) + mul64(f1, g3) + mul64(f2, g2) + mul64(f3, g1) + mul64(f4, g0);
  fe_carry_wide(h, r0, r1, r2, r3, r4);
}

inline void fe_sq(fe& h, const fe& f)
{
  const u64 f0 = f.v[0], f1 = f.v[1], f2 = f.v[2], f3 = f.v[3], f4 = f.v[4];
  const u64 f0_2 = f0 * 2, f1_2 = f1 * 2;
  const u64 f1_38 = f1 * 38, f2_38 = f2 * 38, f3_38 = f3 * 38;
  const u64 f3_19 = f3 * 19, f4_19 = f4 * 19;
  u128 r0 = mul64(f0, f0) + mul64(f1_38, f4) + mul64(f2_38, f3);
  u128 r1 = mul64(f0_2, f1) + mul64(f2_38, f4) + mul64(f3_19, f3);
  u128 r2 = mul64(f0_2, f2) + mul64(f1, f1) + mul64(f3_38, f4);
  u128 r3 = mul64(f0_2, f3) + mul64(f1_2, f2) + mul64(f4_19, f4);
  u128 r4 = mul64(f0_2, f4) + mul64(f1_2, f3) + mul64(f2, f2);
  fe_carry_wide(h, r0, r1, r2, r3, r4);
}

inline void fe_sq_n(fe& h, const fe& f, int n)
{
  fe_sq(h, f);
  for (int i = 1; i < n; ++i)
    fe_sq(h, h);
}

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

// Fully reduced limbs (value below p).
void fe_freeze(u64 t[5], const fe& f)
{
  for (int i = 0; i < 5; ++i)
    t[i] = f.v[i];
  for (int pass = 0; pass < 2; ++pass)
  {
    t[1] += t[0] >> 51; t[0] &= MASK51;
    t[2] += t[1] >> 51; t[1] &= MASK51;
    t[3] += t[2] >> 51; t[2] &= MASK51;
    t[4] += t[3] >> 51; t[3] &= MASK51;
    t[0] += 19 * (t[4] >> 51); t[4] &= MASK51;
  }
  // Now t < 2p; q = 1 exactly when t >= p.
  u64 q = (t[0] + 19) >> 51;
  q = (t[1] + q) >> 51;
  q = (t[2] + q) >> 51;
  q = (t[3] + q) >> 51;
  q = (t[4] + q) >> 51;
  t[0] += 19 * q;
  t[1] += t[0] >> 51; t[0] &= MASK51;
  t[2] += t[1] >> 51; t[1] &= MASK51;
  t[3] += t[2] >> 51; t[2] &= MASK51;
  t[4] += t[3] >> 51; t[3] &= MASK51;
  t[4] &= MASK51;
}

void fe_tobytes(unsigned char* s, const fe& f)
{
  u64 t[5];
  fe_freeze(t, f);
  const u64 w[4] = {t[0] | (t[1] << 51), (t[1] >> 13) | (t[2] << 38), (t[2] >> 26) | (t[3] << 25),
                    (t[3] >> 39) | (t[4] << 12)};
  for (int i = 0; i < 4; ++i)
    for (int k = 0; k < 8; ++k)
      s[8 * i + k] = static_cast<unsigned char>(w[i] >> (8 * k));
}

inline u64 load64(const unsigned char* s)
{
  u64 r = 0;
  for (int k = 7; k >= 0; --k)
    r = (r << 8) | s[k];
  return r;
}

// Four 64-bit limbs (bit 255 ignored) into radix 2^51.
inline void fe_from_limbs(fe& h, const u64 w[4])
{
  h.v[0] = w[0] & MASK51;
  h.v[1] = ((w[0] >> 51) | (w[1] << 13)) & MASK51;
  h.v[2] = ((w[1] >> 38) | (w[2] << 26)) & MASK51;
  h.v[3] = ((w[2] >> 25) | (w[3] << 39)) & MASK51;
  h.v[4] = (w[3] >> 12) & MASK51;
}

inline void fe_frombytes(fe& h, const unsigned char* s)
{
  const u64 w[4] = {load64(s), load64(s + 8), load64(s + 16), load64(s + 24)};
  fe_from_limbs(h, w);
}

bool fe_equal_vartime(const fe& f, const fe& g)
{
  u64 a[5], b[5];
  fe_freeze(a, f);
  fe_freeze(b, g);
  return std::memcmp(a, b, sizeof(a)) == 0;
}

bool fe_iszero_vartime(const fe& f)
{
  u64 a[5];
  fe_freeze(a, f);
  return (a[0] | a[1] | a[2] | a[3] | a[4]) == 0;
}

unsigned fe_parity(const fe& f)
{
  u64 a[5];
  fe_freeze(a, f);
  return static_cast<unsigned>(a[0] & 1);
}

// Brings limbs below 2^51 + 2^13 again; keeps the value.
inline void carry(fe& h)
{
  h.v[1] += h.v[0] >> 51; h.v[0] &= MASK51;
  h.v[2] += h.v[1] >> 51; h.v[1] &= MASK51;
  h.v[3] += h.v[2] >> 51; h.v[2] &= MASK51;
  h.v[4] += h.v[3] >> 51; h.v[3] &= MASK51;
  h.v[0] += 19 * (h.v[4] >> 51); h.v[4] &= MASK51;
}

inline void fe_cmov(fe& h, const fe& g, u64 mask)
{
  for (int i = 0; i < 5; ++i)
    h.v[i] ^= (h.v[i] ^ g.v[i]) & mask;
}

// y >= p, whatever bit 255 says.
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
  carry(u);
  carry(v);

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

inline void p1p1_to_p2(p2& r, const p1p1& p)
{
  fe_mul(r.x, p.x, p.t);
  fe_mul(r.y, p.y, p.z);
  fe_mul(r.z, p.z, p.t);
}

inline void p1p1_to_p3(p3& r, const p1p1& p)
{
  fe_mul(r.x, p.x, p.t);
  fe_mul(r.y, p.y, p.z);
  fe_mul(r.z, p.z, p.t);
  fe_mul(r.t, p.x, p.y);
}

// 2P for a = -1: A = X^2, B = Y^2, C = 2Z^2; x = ((X+Y)^2 - A - B)/(B - A),
// y = (A + B)/(C - B + A).
inline void dbl(p1p1& r, const p2& p)
{
  fe a, b, c, s;
  fe_sq(a, p.x);
  fe_sq(b, p.y);
  fe_sq(c, p.z);
  fe_add(c, c, c);
  fe_add(s, p.x, p.y);
  fe_sq(s, s);
  fe_add(r.y, a, b);
  fe_sub(r.x, s, r.y);
  fe_sub(r.z, b, a);
  fe_add(c, c, a);
  fe_sub(r.t, c, b);
}

inline void add_pniels(p1p1& r, const p3& p, const pniels& q)
{
  fe a, b, c, d, s;
  fe_sub(s, p.y, p.x);
  fe_mul(a, s, q.ym);
  fe_add(s, p.y, p.x);
  fe_mul(b, s, q.yp);
  fe_mul(c, p.t, q.t2d);
  fe_mul(d, p.z, q.z);
  fe_add(d, d, d);
  fe_sub(r.x, b, a);
  fe_add(r.y, b, a);
  fe_add(r.z, d, c);
  fe_sub(r.t, d, c);
}

inline void add_niels(p1p1& r, const p3& p, const niels& q)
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
  carry(r.ym);
  carry(r.yp);
  r.z = p.z;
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

// Entry |b| of tab (the neutral addend for 0 or for |b| > 8), negated for b < 0.
void choose_tp(pniels& r, const pniels tab[8], signed char b)
{
  u64 u, neg;
  digit_split(u, neg, b);
  fe_1(r.ym);
  fe_1(r.yp);
  fe_1(r.z);
  fe_0(r.t2d);
  for (int j = 0; j < 8; ++j)
  {
    const u64 m = ct_eq(u, static_cast<u64>(j + 1));
    fe_cmov(r.ym, tab[j].ym, m);
    fe_cmov(r.yp, tab[j].yp, m);
    fe_cmov(r.z, tab[j].z, m);
    fe_cmov(r.t2d, tab[j].t2d, m);
  }
  fe tmp = r.ym;
  fe_cmov(r.ym, r.yp, neg);
  fe_cmov(r.yp, tmp, neg);
  fe_neg(tmp, r.t2d);
  fe_cmov(r.t2d, tmp, neg);
}

// Entry |b| of position pos of the fixed-base table, same conventions.
void choose_t(niels& r, int pos, signed char b)
{
  u64 u, neg;
  digit_split(u, neg, b);
  u64 w[3][4] = {{1, 0, 0, 0}, {1, 0, 0, 0}, {0, 0, 0, 0}};
  const std::uint64_t (*row)[3][4] = ge25519_base_multiples_niels[pos];
  for (int j = 0; j < 8; ++j)
  {
    const u64 m = ct_eq(u, static_cast<u64>(j + 1));
    for (int c = 0; c < 3; ++c)
      for (int k = 0; k < 4; ++k)
        w[c][k] ^= (w[c][k] ^ row[j][c][k]) & m;
  }
  fe ym, yp, t;
  fe_from_limbs(ym, w[0]);
  fe_from_limbs(yp, w[1]);
  fe_from_limbs(t, w[2]);
  r.ym = ym;
  r.yp = yp;
  fe_cmov(r.ym, yp, neg);
  fe_cmov(r.yp, ym, neg);
  fe_neg(r.t2d, t);
  fe_cmov(r.t2d, t, ~neg);
}

inline void p3_to_p2(p2& r, const p3& p)
{
  r.x = p.x;
  r.y = p.y;
  r.z = p.z;
}

// a * P from P's table; 252 doublings, 64 additions.
void scalarmult_p1p1(p1p1& r, const pniels tab[8], const unsigned char* a)
{
  signed char e[64];
  window4(e, a);
  p3 acc;
  fe_0(acc.x);
  fe_1(acc.y);
  fe_1(acc.z);
  fe_0(acc.t);
  pniels t;
  choose_tp(t, tab, e[63]);
  add_pniels(r, acc, t);
  for (int i = 62; i >= 0; --i)
  {
    p2 q;
    p1p1_to_p2(q, r);
    dbl(r, q);
    p1p1_to_p2(q, r);
    dbl(r, q);
    p1p1_to_p2(q, r);
    dbl(r, q);
    p1p1_to_p2(q, r);
    dbl(r, q);
    p1p1_to_p3(acc, r);
    choose_tp(t, tab, e[i]);
    add_pniels(r, acc, t);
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
  r.z = fe{{2, 0, 0, 0, 0}};
  carry(r.x);
  carry(r.y);
  carry(r.t);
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
  carry(sg.x);
  carry(sg.t);
  pniels n;
  p3_to_pniels(n, sg);
  p1p1 s;
  add_pniels(s, p, n);
  p2 q;
  p1p1_to_p2(q, s);
  encode(out, q.x, q.y, q.z);
  return 0;
}

extern "C" int pellar_crypto_amd64_64_24k_ge25519_scalarmult(unsigned char* out, const unsigned char* pub,
                                                             const unsigned char* scalar)
{
  p3 r;
  if (!decode_vartime(r, pub))
    return -1;
  pniels tab[8];
  base_precomp(tab, r);
  p1p1 s;
  scalarmult_p1p1(s, tab, scalar);
  p2 q;
  p1p1_to_p2(q, s);
  encode(out, q.x, q.y, q.z);
  return 0;
}
