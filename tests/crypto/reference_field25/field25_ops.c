/* Ed25519 field, group and scalar arithmetic (see reference_field25.h).
 *
 * Point formulas are those of Hisil, Wong, Carter and Dawson for a = -1 in extended
 * coordinates. Secret scalars only reach ref25_ge_scalarmult_base, ref25_ge_scalarmult(_p3) and the
 * ref25_sc_* functions, which neither branch on nor index memory by secret data. */
#include "reference_field25.h"

#include <string.h>

/* Bit widths of the field limbs: 26, 25, 26, 25, ... */
#define LIMB_BITS(i) (((i) & 1) ? 25 : 26)

uint64_t ref25_load_3(const unsigned char *in)
{
  return (uint64_t)in[0] | ((uint64_t)in[1] << 8) | ((uint64_t)in[2] << 16);
}

uint64_t ref25_load_4(const unsigned char *in)
{
  return ref25_load_3(in) | ((uint64_t)in[3] << 24);
}

/* ---------------------------------------------------------------- field */

void ref25_fe_0(ref25_fe h) { memset(h, 0, sizeof(ref25_fe)); }

void ref25_fe_1(ref25_fe h)
{
  ref25_fe_0(h);
  h[0] = 1;
}

void ref25_fe_copy(ref25_fe h, const ref25_fe f)
{
  if (h != f)
    memcpy(h, f, sizeof(ref25_fe));
}

void ref25_fe_add(ref25_fe h, const ref25_fe f, const ref25_fe g)
{
  for (int i = 0; i < 10; ++i)
    h[i] = f[i] + g[i];
}

void ref25_fe_sub(ref25_fe h, const ref25_fe f, const ref25_fe g)
{
  for (int i = 0; i < 10; ++i)
    h[i] = f[i] - g[i];
}

void ref25_fe_neg(ref25_fe h, const ref25_fe f)
{
  for (int i = 0; i < 10; ++i)
    h[i] = -f[i];
}

/* Signed carry with rounding: leaves |h[i]| <= 2^(bits-1). Multiplication by powers of
 * two instead of left shifts keeps negative values well defined. */
#define CARRY_ROUND(h, i, bits)                                             \
  do {                                                                      \
    const int64_t c_ = ((h)[i] + ((int64_t)1 << ((bits) - 1))) >> (bits);   \
    (h)[i] -= c_ * ((int64_t)1 << (bits));                                  \
    (h)[(i) + 1] += c_;                                                     \
  } while (0)

/* h[10] is scratch for the carry out of the top limb. */
static inline __attribute__((always_inline)) void ref25_fe_carry_wide(ref25_fe out, int64_t h[11])
{
  h[10] = 0;
  /* two interleaved chains for instruction-level parallelism */
  CARRY_ROUND(h, 0, 26); CARRY_ROUND(h, 4, 26);
  CARRY_ROUND(h, 1, 25); CARRY_ROUND(h, 5, 25);
  CARRY_ROUND(h, 2, 26); CARRY_ROUND(h, 6, 26);
  CARRY_ROUND(h, 3, 25); CARRY_ROUND(h, 7, 25);
  CARRY_ROUND(h, 4, 26); CARRY_ROUND(h, 8, 26);
  CARRY_ROUND(h, 9, 25);
  h[0] += 19 * h[10]; /* 2^255 = 19 mod p */
  CARRY_ROUND(h, 0, 26);
  for (int i = 0; i < 10; ++i)
    out[i] = (int32_t)h[i];
}

void ref25_fe_mul(ref25_fe h, const ref25_fe f, const ref25_fe g)
{
  /* h_k collects f_i g_j with i + j = k, and 19 f_i g_j with i + j = k + 10; a product of
   * two odd limbs carries one extra bit of weight. */
  const int64_t f0 = f[0], f1 = f[1], f2 = f[2], f3 = f[3], f4 = f[4], f5 = f[5], f6 = f[6], f7 = f[7], f8 = f[8], f9 = f[9];
  const int64_t g0 = g[0], g1 = g[1], g2 = g[2], g3 = g[3], g4 = g[4], g5 = g[5], g6 = g[6], g7 = g[7], g8 = g[8], g9 = g[9];
  const int64_t f1_2 = 2 * f1, f3_2 = 2 * f3, f5_2 = 2 * f5, f7_2 = 2 * f7, f9_2 = 2 * f9;
  const int64_t g1_19 = 19 * g1, g2_19 = 19 * g2, g3_19 = 19 * g3, g4_19 = 19 * g4, g5_19 = 19 * g5, g6_19 = 19 * g6, g7_19 = 19 * g7, g8_19 = 19 * g8, g9_19 = 19 * g9;
  int64_t t[11];
  t[0] = f0 * g0 + f1_2 * g9_19 + f2 * g8_19 + f3_2 * g7_19 + f4 * g6_19 + f5_2 * g5_19 + f6 * g4_19 + f7_2 * g3_19 + f8 * g2_19 + f9_2 * g1_19;
  t[1] = f0 * g1 + f1 * g0 + f2 * g9_19 + f3 * g8_19 + f4 * g7_19 + f5 * g6_19 + f6 * g5_19 + f7 * g4_19 + f8 * g3_19 + f9 * g2_19;
  t[2] = f0 * g2 + f1_2 * g1 + f2 * g0 + f3_2 * g9_19 + f4 * g8_19 + f5_2 * g7_19 + f6 * g6_19 + f7_2 * g5_19 + f8 * g4_19 + f9_2 * g3_19;
  t[3] = f0 * g3 + f1 * g2 + f2 * g1 + f3 * g0 + f4 * g9_19 + f5 * g8_19 + f6 * g7_19 + f7 * g6_19 + f8 * g5_19 + f9 * g4_19;
  t[4] = f0 * g4 + f1_2 * g3 + f2 * g2 + f3_2 * g1 + f4 * g0 + f5_2 * g9_19 + f6 * g8_19 + f7_2 * g7_19 + f8 * g6_19 + f9_2 * g5_19;
  t[5] = f0 * g5 + f1 * g4 + f2 * g3 + f3 * g2 + f4 * g1 + f5 * g0 + f6 * g9_19 + f7 * g8_19 + f8 * g7_19 + f9 * g6_19;
  t[6] = f0 * g6 + f1_2 * g5 + f2 * g4 + f3_2 * g3 + f4 * g2 + f5_2 * g1 + f6 * g0 + f7_2 * g9_19 + f8 * g8_19 + f9_2 * g7_19;
  t[7] = f0 * g7 + f1 * g6 + f2 * g5 + f3 * g4 + f4 * g3 + f5 * g2 + f6 * g1 + f7 * g0 + f8 * g9_19 + f9 * g8_19;
  t[8] = f0 * g8 + f1_2 * g7 + f2 * g6 + f3_2 * g5 + f4 * g4 + f5_2 * g3 + f6 * g2 + f7_2 * g1 + f8 * g0 + f9_2 * g9_19;
  t[9] = f0 * g9 + f1 * g8 + f2 * g7 + f3 * g6 + f4 * g5 + f5 * g4 + f6 * g3 + f7 * g2 + f8 * g1 + f9 * g0;
  ref25_fe_carry_wide(h, t);
}

void ref25_fe_sq(ref25_fe h, const ref25_fe f)
{
  /* ref25_fe_mul(h, f, f) with the symmetric products counted once and doubled */
  const int64_t f0 = f[0], f1 = f[1], f2 = f[2], f3 = f[3], f4 = f[4], f5 = f[5], f6 = f[6], f7 = f[7], f8 = f[8], f9 = f[9];
  int64_t t[11];
  t[0] = f0 * f0 + 76 * (f1 * f9) + 38 * (f2 * f8) + 76 * (f3 * f7) + 38 * (f4 * f6) + 38 * (f5 * f5);
  t[1] = 2 * (f0 * f1) + 38 * (f2 * f9) + 38 * (f3 * f8) + 38 * (f4 * f7) + 38 * (f5 * f6);
  t[2] = 2 * (f0 * f2) + 2 * (f1 * f1) + 76 * (f3 * f9) + 38 * (f4 * f8) + 76 * (f5 * f7) + 19 * (f6 * f6);
  t[3] = 2 * (f0 * f3) + 2 * (f1 * f2) + 38 * (f4 * f9) + 38 * (f5 * f8) + 38 * (f6 * f7);
  t[4] = 2 * (f0 * f4) + 4 * (f1 * f3) + f2 * f2 + 76 * (f5 * f9) + 38 * (f6 * f8) + 38 * (f7 * f7);
  t[5] = 2 * (f0 * f5) + 2 * (f1 * f4) + 2 * (f2 * f3) + 38 * (f6 * f9) + 38 * (f7 * f8);
  t[6] = 2 * (f0 * f6) + 4 * (f1 * f5) + 2 * (f2 * f4) + 2 * (f3 * f3) + 76 * (f7 * f9) + 19 * (f8 * f8);
  t[7] = 2 * (f0 * f7) + 2 * (f1 * f6) + 2 * (f2 * f5) + 2 * (f3 * f4) + 38 * (f8 * f9);
  t[8] = 2 * (f0 * f8) + 4 * (f1 * f7) + 2 * (f2 * f6) + 4 * (f3 * f5) + f4 * f4 + 38 * (f9 * f9);
  t[9] = 2 * (f0 * f9) + 2 * (f1 * f8) + 2 * (f2 * f7) + 2 * (f3 * f6) + 2 * (f4 * f5);
  ref25_fe_carry_wide(h, t);
}


void ref25_fe_sq2(ref25_fe h, const ref25_fe f)
{
  ref25_fe t;
  ref25_fe_mul(t, f, f);
  ref25_fe_add(h, t, t);
}

static void ref25_fe_sq_times(ref25_fe h, const ref25_fe f, int n)
{
  ref25_fe_sq(h, f);
  for (int i = 1; i < n; ++i)
    ref25_fe_sq(h, h);
}

/* z^(2^250 - 1), and z^11 on the side. */
static void ref25_fe_pow_250(ref25_fe out, ref25_fe z11, const ref25_fe z)
{
  ref25_fe t, z9, z5, z10, z20, z50, z100;
  ref25_fe_sq(t, z);               /* z^2 */
  ref25_fe_sq_times(z9, t, 2);     /* z^8 */
  ref25_fe_mul(z9, z9, z);         /* z^9 */
  ref25_fe_mul(z11, z9, t);        /* z^11 */
  ref25_fe_sq(t, z11);             /* z^22 */
  ref25_fe_mul(z5, t, z9);         /* z^(2^5 - 1) */
  ref25_fe_sq_times(t, z5, 5);
  ref25_fe_mul(z10, t, z5);        /* z^(2^10 - 1) */
  ref25_fe_sq_times(t, z10, 10);
  ref25_fe_mul(z20, t, z10);       /* z^(2^20 - 1) */
  ref25_fe_sq_times(t, z20, 20);
  ref25_fe_mul(t, t, z20);         /* z^(2^40 - 1) */
  ref25_fe_sq_times(t, t, 10);
  ref25_fe_mul(z50, t, z10);       /* z^(2^50 - 1) */
  ref25_fe_sq_times(t, z50, 50);
  ref25_fe_mul(z100, t, z50);      /* z^(2^100 - 1) */
  ref25_fe_sq_times(t, z100, 100);
  ref25_fe_mul(t, t, z100);        /* z^(2^200 - 1) */
  ref25_fe_sq_times(t, t, 50);
  ref25_fe_mul(out, t, z50);       /* z^(2^250 - 1) */
}

void ref25_fe_invert(ref25_fe out, const ref25_fe z)
{
  ref25_fe t, z11;
  ref25_fe_pow_250(t, z11, z);
  ref25_fe_sq_times(t, t, 5);      /* z^(2^255 - 32) */
  ref25_fe_mul(out, t, z11);       /* z^(2^255 - 21) = z^(p - 2) */
}

/* z^((p - 5) / 8) = z^(2^252 - 3) */
static void ref25_fe_pow22523(ref25_fe out, const ref25_fe z)
{
  ref25_fe t, z11;
  ref25_fe_pow_250(t, z11, z);
  ref25_fe_sq_times(t, t, 2);
  ref25_fe_mul(out, t, z);
}

void ref25_fe_divpowm1(ref25_fe r, const ref25_fe u, const ref25_fe v)
{
  ref25_fe v3, uv7, t;
  ref25_fe_sq(v3, v);
  ref25_fe_mul(v3, v3, v);         /* v^3 */
  ref25_fe_sq(uv7, v3);
  ref25_fe_mul(uv7, uv7, v);
  ref25_fe_mul(uv7, uv7, u);       /* u v^7 */
  ref25_fe_pow22523(t, uv7);
  ref25_fe_mul(t, t, v3);
  ref25_fe_mul(r, t, u);
}

void ref25_fe_cmov(ref25_fe f, const ref25_fe g, unsigned int b)
{
  const int32_t mask = -(int32_t)b;
  for (int i = 0; i < 10; ++i)
    f[i] ^= (f[i] ^ g[i]) & mask;
}

static uint64_t load_bits(const unsigned char *s, int start, int bits)
{
  uint64_t v = 0;
  const int first = start / 8, last = (start + bits - 1) / 8;
  for (int i = last; i >= first; --i)
    v = (v << 8) | s[i];
  return (v >> (start % 8)) & (((uint64_t)1 << bits) - 1);
}

void ref25_fe_frombytes(ref25_fe h, const unsigned char *s)
{
  int pos = 0;
  for (int i = 0; i < 10; ++i) {
    h[i] = (int32_t)load_bits(s, pos, LIMB_BITS(i));
    pos += LIMB_BITS(i);
  }
}

void ref25_fe_tobytes(unsigned char *s, const ref25_fe h)
{
  static const int64_t p_limbs[10] = {
    (1 << 26) - 19, (1 << 25) - 1, (1 << 26) - 1, (1 << 25) - 1, (1 << 26) - 1,
    (1 << 25) - 1, (1 << 26) - 1, (1 << 25) - 1, (1 << 26) - 1, (1 << 25) - 1};
  int64_t t[11];
  ref25_fe r;
  for (int i = 0; i < 10; ++i)
    t[i] = h[i];
  /* |value| < p after a rounding pass; adding p makes it lie in [0, 2p). */
  ref25_fe_carry_wide(r, t);
  for (int i = 0; i < 10; ++i)
    t[i] = (int64_t)r[i] + p_limbs[i];
  /* q = floor((value + 19) / 2^255) is 1 exactly when value >= p. */
  int64_t q = 19;
  for (int i = 0; i < 10; ++i)
    q = (t[i] + q) >> LIMB_BITS(i);
  /* value - q p = value + 19 q - q 2^255: add 19 q, carry, drop bit 255. */
  t[0] += 19 * q;
  for (int i = 0; i < 9; ++i) {
    const int64_t c = t[i] >> LIMB_BITS(i);
    t[i] -= c * ((int64_t)1 << LIMB_BITS(i));
    t[i + 1] += c;
  }
  t[9] &= ((int64_t)1 << 25) - 1;
  uint64_t acc = 0;
  int nbits = 0, n = 0;
  for (int i = 0; i < 10; ++i) {
    acc |= (uint64_t)t[i] << nbits;
    nbits += LIMB_BITS(i);
    for (; nbits >= 8; nbits -= 8, acc >>= 8)
      s[n++] = (unsigned char)acc;
  }
  s[n] = (unsigned char)acc; /* the last 7 bits */
}

int ref25_fe_isnonzero(const ref25_fe f)
{
  unsigned char s[32];
  unsigned char acc = 0;
  ref25_fe_tobytes(s, f);
  for (int i = 0; i < 32; ++i)
    acc |= s[i];
  return acc != 0;
}

int ref25_fe_isnegative(const ref25_fe f)
{
  unsigned char s[32];
  ref25_fe_tobytes(s, f);
  return s[0] & 1;
}

static int ref25_fe_equal_vartime(const ref25_fe f, const ref25_fe g)
{
  ref25_fe t;
  ref25_fe_sub(t, f, g);
  return !ref25_fe_isnonzero(t);
}

/* ---------------------------------------------------------------- group */

const ref25_ge_p3 ref25_ge_p3_identity = {{0}, {1}, {1}, {0}};

void ref25_ge_p2_0(ref25_ge_p2 *h)
{
  ref25_fe_0(h->X);
  ref25_fe_1(h->Y);
  ref25_fe_1(h->Z);
}

void ref25_ge_p3_0(ref25_ge_p3 *h)
{
  ref25_fe_0(h->X);
  ref25_fe_1(h->Y);
  ref25_fe_1(h->Z);
  ref25_fe_0(h->T);
}

static void ref25_ge_cached_0(ref25_ge_cached *h)
{
  ref25_fe_1(h->YplusX);
  ref25_fe_1(h->YminusX);
  ref25_fe_1(h->Z);
  ref25_fe_0(h->T2d);
}

static void ref25_ge_precomp_0(ref25_ge_affine_precomp *h)
{
  ref25_fe_1(h->yplusx);
  ref25_fe_1(h->yminusx);
  ref25_fe_0(h->xy2d);
}

int ref25_ge_frombytes_vartime(ref25_ge_p3 *h, const unsigned char *s)
{
  /* y >= p: bytes 4..30 all 0xff, low 7 bits of byte 31 set, low word >= 2^32 - 19 */
  {
    int high_ones = (s[31] & 0x7f) == 0x7f;
    for (int i = 4; i < 31 && high_ones; ++i)
      high_ones = s[i] == 0xff;
    if (high_ones && ref25_load_4(s) >= 0xffffffedu)
      return -1;
  }
  ref25_fe u, v, vxx, check;
  ref25_fe_frombytes(h->Y, s);
  ref25_fe_1(h->Z);
  ref25_fe_sq(u, h->Y);
  ref25_fe_mul(v, u, ref25_fe_d);
  ref25_fe_sub(u, u, h->Z);        /* u = y^2 - 1 */
  ref25_fe_add(v, v, h->Z);        /* v = d y^2 + 1 */
  ref25_fe_divpowm1(h->X, u, v);
  ref25_fe_sq(vxx, h->X);
  ref25_fe_mul(vxx, vxx, v);
  ref25_fe_sub(check, vxx, u);
  if (ref25_fe_isnonzero(check)) {
    ref25_fe_add(check, vxx, u);
    if (ref25_fe_isnonzero(check))
      return -1;
    ref25_fe_mul(h->X, h->X, ref25_fe_sqrtm1);
  }
  if (ref25_fe_isnegative(h->X) != (s[31] >> 7)) {
    if (!ref25_fe_isnonzero(h->X))
      return -1;
    ref25_fe_neg(h->X, h->X);
  }
  ref25_fe_mul(h->T, h->X, h->Y);
  return 0;
}

void ref25_ge_tobytes(unsigned char *s, const ref25_ge_p2 *h)
{
  ref25_fe recip, x, y;
  ref25_fe_invert(recip, h->Z);
  ref25_fe_mul(x, h->X, recip);
  ref25_fe_mul(y, h->Y, recip);
  ref25_fe_tobytes(s, y);
  s[31] ^= (unsigned char)(ref25_fe_isnegative(x) << 7);
}

void ref25_ge_p3_tobytes(unsigned char *s, const ref25_ge_p3 *h)
{
  ref25_fe recip, x, y;
  ref25_fe_invert(recip, h->Z);
  ref25_fe_mul(x, h->X, recip);
  ref25_fe_mul(y, h->Y, recip);
  ref25_fe_tobytes(s, y);
  s[31] ^= (unsigned char)(ref25_fe_isnegative(x) << 7);
}

/* Completed-coordinate result of an addition: x = E/G, y = H/F. */
static void to_p1p1(ref25_ge_p1p1 *r, const ref25_fe a, const ref25_fe b, const ref25_fe c, const ref25_fe d2z)
{
  /* a = (Y1-X1)(Y2-X2), b = (Y1+X1)(Y2+X2), c = k T1 T2, d2z = 2 Z1 Z2 */
  ref25_fe e, f, g, h;
  ref25_fe_sub(e, b, a);
  ref25_fe_add(h, b, a);
  ref25_fe_sub(f, d2z, c);
  ref25_fe_add(g, d2z, c);
  ref25_fe_copy(r->X, e);
  ref25_fe_copy(r->Z, g);
  ref25_fe_copy(r->Y, h);
  ref25_fe_copy(r->T, f);
}

void ref25_ge_add(ref25_ge_p1p1 *r, const ref25_ge_p3 *p, const ref25_ge_cached *q)
{
  ref25_fe a, b, c, d, t;
  ref25_fe_sub(t, p->Y, p->X);
  ref25_fe_mul(a, t, q->YminusX);
  ref25_fe_add(t, p->Y, p->X);
  ref25_fe_mul(b, t, q->YplusX);
  ref25_fe_mul(c, p->T, q->T2d);
  ref25_fe_mul(d, p->Z, q->Z);
  ref25_fe_add(d, d, d);
  to_p1p1(r, a, b, c, d);
}

void ref25_ge_sub(ref25_ge_p1p1 *r, const ref25_ge_p3 *p, const ref25_ge_cached *q)
{
  /* adds -q: swap Y+X with Y-X and negate 2dT */
  ref25_fe a, b, c, d, t;
  ref25_fe_sub(t, p->Y, p->X);
  ref25_fe_mul(a, t, q->YplusX);
  ref25_fe_add(t, p->Y, p->X);
  ref25_fe_mul(b, t, q->YminusX);
  ref25_fe_mul(c, p->T, q->T2d);
  ref25_fe_neg(c, c);
  ref25_fe_mul(d, p->Z, q->Z);
  ref25_fe_add(d, d, d);
  to_p1p1(r, a, b, c, d);
}

void ref25_ge_madd(ref25_ge_p1p1 *r, const ref25_ge_p3 *p, const ref25_ge_affine_precomp *q)
{
  ref25_fe a, b, c, d, t;
  ref25_fe_sub(t, p->Y, p->X);
  ref25_fe_mul(a, t, q->yminusx);
  ref25_fe_add(t, p->Y, p->X);
  ref25_fe_mul(b, t, q->yplusx);
  ref25_fe_mul(c, p->T, q->xy2d);
  ref25_fe_add(d, p->Z, p->Z);
  to_p1p1(r, a, b, c, d);
}

void ref25_ge_msub(ref25_ge_p1p1 *r, const ref25_ge_p3 *p, const ref25_ge_affine_precomp *q)
{
  ref25_fe a, b, c, d, t;
  ref25_fe_sub(t, p->Y, p->X);
  ref25_fe_mul(a, t, q->yplusx);
  ref25_fe_add(t, p->Y, p->X);
  ref25_fe_mul(b, t, q->yminusx);
  ref25_fe_mul(c, p->T, q->xy2d);
  ref25_fe_neg(c, c);
  ref25_fe_add(d, p->Z, p->Z);
  to_p1p1(r, a, b, c, d);
}

void ref25_ge_p2_dbl(ref25_ge_p1p1 *r, const ref25_ge_p2 *p)
{
  /* A = X^2, B = Y^2, C = 2 Z^2; x = E/G, y = H/F with E = (X+Y)^2 - A - B,
   * G = B - A, H = -(A + B), F = G - C. Signs of H and F are flipped together. */
  ref25_fe a, b, c, e, t;
  ref25_fe_sq(a, p->X);
  ref25_fe_sq(b, p->Y);
  ref25_fe_sq2(c, p->Z);
  ref25_fe_add(t, p->X, p->Y);
  ref25_fe_sq(e, t);
  ref25_fe_add(r->Y, b, a);        /* -H */
  ref25_fe_sub(r->Z, b, a);        /* G */
  ref25_fe_sub(r->X, e, r->Y);     /* E */
  ref25_fe_sub(r->T, c, r->Z);     /* -F */
}

void ref25_ge_p3_dbl(ref25_ge_p1p1 *r, const ref25_ge_p3 *p)
{
  ref25_ge_p2 q;
  ref25_ge_p3_to_p2(&q, p);
  ref25_ge_p2_dbl(r, &q);
}

void ref25_ge_p1p1_to_p2(ref25_ge_p2 *r, const ref25_ge_p1p1 *p)
{
  ref25_fe_mul(r->X, p->X, p->T);
  ref25_fe_mul(r->Y, p->Y, p->Z);
  ref25_fe_mul(r->Z, p->Z, p->T);
}

void ref25_ge_p1p1_to_p3(ref25_ge_p3 *r, const ref25_ge_p1p1 *p)
{
  ref25_fe x, y, z, t;
  ref25_fe_mul(x, p->X, p->T);
  ref25_fe_mul(y, p->Y, p->Z);
  ref25_fe_mul(z, p->Z, p->T);
  ref25_fe_mul(t, p->X, p->Y);
  ref25_fe_copy(r->X, x);
  ref25_fe_copy(r->Y, y);
  ref25_fe_copy(r->Z, z);
  ref25_fe_copy(r->T, t);
}

void ref25_ge_p3_to_p2(ref25_ge_p2 *r, const ref25_ge_p3 *p)
{
  ref25_fe_copy(r->X, p->X);
  ref25_fe_copy(r->Y, p->Y);
  ref25_fe_copy(r->Z, p->Z);
}

void ref25_ge_p3_to_cached(ref25_ge_cached *r, const ref25_ge_p3 *p)
{
  ref25_fe_add(r->YplusX, p->Y, p->X);
  ref25_fe_sub(r->YminusX, p->Y, p->X);
  ref25_fe_copy(r->Z, p->Z);
  ref25_fe_mul(r->T2d, p->T, ref25_fe_d2);
}

void ref25_ge_mul8(ref25_ge_p1p1 *r, const ref25_ge_p2 *t)
{
  ref25_ge_p2 u;
  ref25_ge_p2_dbl(r, t);
  ref25_ge_p1p1_to_p2(&u, r);
  ref25_ge_p2_dbl(r, &u);
  ref25_ge_p1p1_to_p2(&u, r);
  ref25_ge_p2_dbl(r, &u);
}

/* ------------------------------------------------ constant-time multiplication */

static unsigned int ct_equal(signed char b, signed char c)
{
  const uint32_t x = (uint32_t)(unsigned char)(b ^ c);
  return (x - 1) >> 31;
}

static unsigned int ct_negative(signed char b)
{
  return (unsigned int)((uint64_t)(int64_t)b >> 63);
}

/* 64 signed radix-16 digits of a (a[31] <= 127): digits 0..62 in -8..7, the last in 0..8. */
static void radix16(signed char e[64], const unsigned char *a)
{
  for (int i = 0; i < 32; ++i) {
    e[2 * i] = (signed char)(a[i] & 15);
    e[2 * i + 1] = (signed char)(a[i] >> 4);
  }
  signed char carry = 0;
  for (int i = 0; i < 63; ++i) {
    e[i] = (signed char)(e[i] + carry);
    carry = (signed char)((e[i] + 8) >> 4);
    e[i] = (signed char)(e[i] - carry * 16);
  }
  e[63] = (signed char)(e[63] + carry);
}

static void select_base(ref25_ge_affine_precomp *t, int pos, signed char b)
{
  const unsigned int neg = ct_negative(b);
  const signed char babs = (signed char)(b - (signed char)(((-(int)neg) & b) * 2));
  ref25_ge_affine_precomp minus;
  ref25_ge_precomp_0(t);
  for (int j = 0; j < 8; ++j) {
    const unsigned int take = ct_equal(babs, (signed char)(j + 1));
    ref25_fe_cmov(t->yplusx, ref25_ge_base[pos][j].yplusx, take);
    ref25_fe_cmov(t->yminusx, ref25_ge_base[pos][j].yminusx, take);
    ref25_fe_cmov(t->xy2d, ref25_ge_base[pos][j].xy2d, take);
  }
  ref25_fe_copy(minus.yplusx, t->yminusx);
  ref25_fe_copy(minus.yminusx, t->yplusx);
  ref25_fe_neg(minus.xy2d, t->xy2d);
  ref25_fe_cmov(t->yplusx, minus.yplusx, neg);
  ref25_fe_cmov(t->yminusx, minus.yminusx, neg);
  ref25_fe_cmov(t->xy2d, minus.xy2d, neg);
}

void ref25_ge_scalarmult_base(ref25_ge_p3 *h, const unsigned char *a)
{
  signed char e[64];
  ref25_ge_p1p1 r;
  ref25_ge_p2 s;
  ref25_ge_affine_precomp t;

  radix16(e, a);
  ref25_ge_p3_0(h);
  for (int i = 1; i < 64; i += 2) {
    select_base(&t, i / 2, e[i]);
    ref25_ge_madd(&r, h, &t);
    ref25_ge_p1p1_to_p3(h, &r);
  }
  ref25_ge_p3_to_p2(&s, h);
  for (int k = 0; k < 3; ++k) {
    ref25_ge_p2_dbl(&r, &s);
    ref25_ge_p1p1_to_p2(&s, &r);
  }
  ref25_ge_p2_dbl(&r, &s);
  ref25_ge_p1p1_to_p3(h, &r);
  for (int i = 0; i < 64; i += 2) {
    select_base(&t, i / 2, e[i]);
    ref25_ge_madd(&r, h, &t);
    ref25_ge_p1p1_to_p3(h, &r);
  }
  memset(e, 0, sizeof(e));
}

static void select_cached(ref25_ge_cached *t, const ref25_ge_cached table[8], signed char b)
{
  const unsigned int neg = ct_negative(b);
  const signed char babs = (signed char)(b - (signed char)(((-(int)neg) & b) * 2));
  ref25_fe minus_t2d;
  ref25_ge_cached_0(t);
  for (int j = 0; j < 8; ++j) {
    const unsigned int take = ct_equal(babs, (signed char)(j + 1));
    ref25_fe_cmov(t->YplusX, table[j].YplusX, take);
    ref25_fe_cmov(t->YminusX, table[j].YminusX, take);
    ref25_fe_cmov(t->Z, table[j].Z, take);
    ref25_fe_cmov(t->T2d, table[j].T2d, take);
  }
  /* conditional swap of Y+X and Y-X, conditional negation of 2dT */
  for (int i = 0; i < 10; ++i) {
    const int32_t x = (t->YplusX[i] ^ t->YminusX[i]) & -(int32_t)neg;
    t->YplusX[i] ^= x;
    t->YminusX[i] ^= x;
  }
  ref25_fe_neg(minus_t2d, t->T2d);
  ref25_fe_cmov(t->T2d, minus_t2d, neg);
}

static void scalarmult_p1p1(ref25_ge_p1p1 *r, const unsigned char *a, const ref25_ge_p3 *A)
{
  signed char e[64];
  ref25_ge_cached table[8], t;
  ref25_ge_p3 u;
  ref25_ge_p2 s;

  radix16(e, a);
  /* table[i] = (i + 1) A */
  ref25_ge_p3_to_cached(&table[0], A);
  for (int i = 1; i < 8; ++i) {
    ref25_ge_add(r, A, &table[i - 1]);
    ref25_ge_p1p1_to_p3(&u, r);
    ref25_ge_p3_to_cached(&table[i], &u);
  }
  ref25_ge_p2_0(&s);
  for (int i = 63; i >= 0; --i) {
    for (int k = 0; k < 4; ++k) {
      ref25_ge_p2_dbl(r, &s);
      if (k < 3)
        ref25_ge_p1p1_to_p2(&s, r);
    }
    ref25_ge_p1p1_to_p3(&u, r);
    select_cached(&t, table, e[i]);
    ref25_ge_add(r, &u, &t);
    if (i > 0)
      ref25_ge_p1p1_to_p2(&s, r);
  }
  memset(e, 0, sizeof(e));
}

void ref25_ge_scalarmult(ref25_ge_p2 *r, const unsigned char *a, const ref25_ge_p3 *A)
{
  ref25_ge_p1p1 t;
  scalarmult_p1p1(&t, a, A);
  ref25_ge_p1p1_to_p2(r, &t);
}

void ref25_ge_scalarmult_p3(ref25_ge_p3 *r, const unsigned char *a, const ref25_ge_p3 *A)
{
  ref25_ge_p1p1 t;
  scalarmult_p1p1(&t, a, A);
  ref25_ge_p1p1_to_p3(r, &t);
}

/* ------------------------------------------------ variable-time multiplication */

/* Sliding-window recoding: 256 digits, each 0 or odd in -15..15, value sum r[i] 2^i. */
static void slide(signed char r[256], const unsigned char *a)
{
  for (int i = 0; i < 256; ++i)
    r[i] = (signed char)(1 & (a[i >> 3] >> (i & 7)));
  for (int i = 0; i < 256; ++i) {
    if (!r[i])
      continue;
    for (int b = 1; b <= 6 && i + b < 256; ++b) {
      if (!r[i + b])
        continue;
      const int shifted = r[i + b] * (1 << b);
      if (r[i] + shifted <= 15) {
        r[i] = (signed char)(r[i] + shifted);
        r[i + b] = 0;
      } else if (r[i] - shifted >= -15) {
        r[i] = (signed char)(r[i] - shifted);
        for (int k = i + b; k < 256; ++k) {
          if (!r[k]) {
            r[k] = 1;
            break;
          }
          r[k] = 0;
        }
      } else {
        break;
      }
    }
  }
}

void ref25_ge_dsm_precomp(ref25_ge_dsm_table r, const ref25_ge_p3 *s)
{
  ref25_ge_p1p1 t;
  ref25_ge_p3 cur = *s, s2;
  ref25_ge_cached two;
  ref25_ge_p3_to_cached(&r[0], s);
  ref25_ge_p3_dbl(&t, s);
  ref25_ge_p1p1_to_p3(&s2, &t);
  ref25_ge_p3_to_cached(&two, &s2);
  for (int i = 1; i < 8; ++i) {
    ref25_ge_add(&t, &cur, &two);
    ref25_ge_p1p1_to_p3(&cur, &t);
    ref25_ge_p3_to_cached(&r[i], &cur);
  }
}

/* One term of a multi-scalar sum: its recoded digits and either a cached table or the
 * base-point table. */
typedef struct {
  signed char digits[256];
  const ref25_ge_cached *table;    /* NULL for the base point */
} dsm_term;

/* Returns 0 when every digit is zero (r untouched), else 1 with the sum in r. */
static int dsm_vartime(ref25_ge_p1p1 *r, dsm_term *terms, int n)
{
  int top = 255;
  for (; top >= 0; --top) {
    int any = 0;
    for (int k = 0; k < n; ++k)
      any |= terms[k].digits[top];
    if (any)
      break;
  }
  if (top < 0)
    return 0;
  ref25_ge_p2 acc;
  ref25_ge_p3 u;
  ref25_ge_p2_0(&acc);
  for (int i = top; i >= 0; --i) {
    ref25_ge_p2_dbl(r, &acc);
    for (int k = 0; k < n; ++k) {
      const int dg = terms[k].digits[i];
      if (!dg)
        continue;
      ref25_ge_p1p1_to_p3(&u, r);
      if (terms[k].table) {
        if (dg > 0)
          ref25_ge_add(r, &u, &terms[k].table[dg / 2]);
        else
          ref25_ge_sub(r, &u, &terms[k].table[(-dg) / 2]);
      } else {
        if (dg > 0)
          ref25_ge_madd(r, &u, &ref25_ge_Bi[dg / 2]);
        else
          ref25_ge_msub(r, &u, &ref25_ge_Bi[(-dg) / 2]);
      }
    }
    if (i > 0)
      ref25_ge_p1p1_to_p2(&acc, r);
  }
  return 1;
}

static void dsm_to_p2(ref25_ge_p2 *r, dsm_term *terms, int n)
{
  ref25_ge_p1p1 t;
  if (dsm_vartime(&t, terms, n))
    ref25_ge_p1p1_to_p2(r, &t);
  else
    ref25_ge_p2_0(r);
}

static void dsm_to_p3(ref25_ge_p3 *r, dsm_term *terms, int n)
{
  ref25_ge_p1p1 t;
  if (dsm_vartime(&t, terms, n))
    ref25_ge_p1p1_to_p3(r, &t);
  else
    ref25_ge_p3_0(r);
}

void ref25_ge_double_scalarmult_base_vartime(ref25_ge_p2 *r, const unsigned char *a, const ref25_ge_p3 *A, const unsigned char *b)
{
  ref25_ge_dsm_table Ai;
  dsm_term t[2];
  ref25_ge_dsm_precomp(Ai, A);
  slide(t[0].digits, a);
  t[0].table = Ai;
  slide(t[1].digits, b);
  t[1].table = NULL;
  dsm_to_p2(r, t, 2);
}

void ref25_ge_double_scalarmult_base_vartime_p3(ref25_ge_p3 *r, const unsigned char *a, const ref25_ge_p3 *A, const unsigned char *b)
{
  ref25_ge_dsm_table Ai;
  dsm_term t[2];
  ref25_ge_dsm_precomp(Ai, A);
  slide(t[0].digits, a);
  t[0].table = Ai;
  slide(t[1].digits, b);
  t[1].table = NULL;
  dsm_to_p3(r, t, 2);
}

void ref25_ge_double_scalarmult_precomp_vartime(ref25_ge_p2 *r, const unsigned char *a, const ref25_ge_p3 *A, const unsigned char *b,
                                          const ref25_ge_dsm_table Bi)
{
  ref25_ge_dsm_table Ai;
  ref25_ge_dsm_precomp(Ai, A);
  ref25_ge_double_scalarmult_precomp_vartime2(r, a, Ai, b, Bi);
}

void ref25_ge_double_scalarmult_precomp_vartime2(ref25_ge_p2 *r, const unsigned char *a, const ref25_ge_dsm_table Ai,
                                           const unsigned char *b, const ref25_ge_dsm_table Bi)
{
  dsm_term t[2];
  slide(t[0].digits, a);
  t[0].table = Ai;
  slide(t[1].digits, b);
  t[1].table = Bi;
  dsm_to_p2(r, t, 2);
}

void ref25_ge_double_scalarmult_precomp_vartime2_p3(ref25_ge_p3 *r, const unsigned char *a, const ref25_ge_dsm_table Ai,
                                              const unsigned char *b, const ref25_ge_dsm_table Bi)
{
  dsm_term t[2];
  slide(t[0].digits, a);
  t[0].table = Ai;
  slide(t[1].digits, b);
  t[1].table = Bi;
  dsm_to_p3(r, t, 2);
}

void ref25_ge_triple_scalarmult_base_vartime(ref25_ge_p2 *r, const unsigned char *a, const unsigned char *b,
                                       const ref25_ge_dsm_table Bi, const unsigned char *c, const ref25_ge_dsm_table Ci)
{
  dsm_term t[3];
  slide(t[0].digits, a);
  t[0].table = NULL;
  slide(t[1].digits, b);
  t[1].table = Bi;
  slide(t[2].digits, c);
  t[2].table = Ci;
  dsm_to_p2(r, t, 3);
}

void ref25_ge_triple_scalarmult_precomp_vartime(ref25_ge_p2 *r, const unsigned char *a, const ref25_ge_dsm_table Ai,
                                          const unsigned char *b, const ref25_ge_dsm_table Bi, const unsigned char *c,
                                          const ref25_ge_dsm_table Ci)
{
  dsm_term t[3];
  slide(t[0].digits, a);
  t[0].table = Ai;
  slide(t[1].digits, b);
  t[1].table = Bi;
  slide(t[2].digits, c);
  t[2].table = Ci;
  dsm_to_p2(r, t, 3);
}

int ref25_ge_p3_is_point_at_infinity_vartime(const ref25_ge_p3 *p)
{
  unsigned char x[32], y[32], z[32], t[32];
  ref25_fe_tobytes(x, p->X);
  ref25_fe_tobytes(y, p->Y);
  ref25_fe_tobytes(z, p->Z);
  ref25_fe_tobytes(t, p->T);
  for (int i = 0; i < 32; ++i)
    if (x[i] || t[i] || y[i] != z[i])
      return 0;
  for (int i = 0; i < 32; ++i)
    if (y[i])
      return 1;
  return 0;
}

/* ------------------------------------------------ hash-to-point map */

void ref25_ge_fromfe_frombytes_vartime(ref25_ge_p2 *r, const unsigned char *s)
{
  ref25_fe u, v, w, x, y, z, c, t;
  int sign;

  /* all 256 bits count: bit 255 adds 2^255 = 19 */
  ref25_fe_frombytes(u, s);
  u[0] += 19 * (s[31] >> 7);

  ref25_fe_sq2(v, u);              /* v = 2 u^2 */
  ref25_fe_1(w);
  ref25_fe_add(w, v, w);           /* w = 2 u^2 + 1 */
  ref25_fe_sq(x, w);
  ref25_fe_mul(y, ref25_fe_ma2, v);
  ref25_fe_add(x, x, y);           /* x = w^2 - 2 A^2 u^2 */
  ref25_fe_divpowm1(r->X, w, x);
  ref25_fe_sq(y, r->X);
  ref25_fe_mul(c, y, x);           /* c = r^2 x */

  if (ref25_fe_equal_vartime(c, w)) {
    ref25_fe_mul(r->X, r->X, ref25_fe_fffb2);
    ref25_fe_mul(r->X, r->X, u);
    ref25_fe_mul(z, ref25_fe_ma, v);
    sign = 0;
  } else {
    ref25_fe_neg(t, w);
    if (ref25_fe_equal_vartime(c, t)) {
      ref25_fe_mul(r->X, r->X, ref25_fe_fffb1);
      ref25_fe_mul(r->X, r->X, u);
      ref25_fe_mul(z, ref25_fe_ma, v);
      sign = 0;
    } else {
      ref25_fe_mul(t, c, ref25_fe_sqrtm1);
      if (ref25_fe_equal_vartime(t, w))
        ref25_fe_mul(r->X, r->X, ref25_fe_fffb4);
      else
        ref25_fe_mul(r->X, r->X, ref25_fe_fffb3);
      ref25_fe_copy(z, ref25_fe_ma);
      sign = 1;
    }
  }
  if (ref25_fe_isnegative(r->X) != sign)
    ref25_fe_neg(r->X, r->X);

  ref25_fe_add(r->Z, z, w);
  ref25_fe_sub(r->Y, z, w);
  ref25_fe_mul(r->X, r->X, r->Z);
}

/* ---------------------------------------------------------------- scalars */

/* Scalars are handled as signed 21-bit limbs; 2^252 = -(l - 2^252) mod l, and
 * -(l - 2^252) in 21-bit limbs is this list. */
static const int64_t fold_2_252[6] = {666643, 470296, 654183, -997805, 136657, -683901};

static void ref25_sc_load(int64_t out[12], const unsigned char *s)
{
  for (int i = 0; i < 11; ++i)
    out[i] = (int64_t)load_bits(s, 21 * i, 21);
  out[11] = (int64_t)load_bits(s, 231, 25);
}

static inline void carry21_round(int64_t *s, int i)
{
  const int64_t c = (s[i] + (1 << 20)) >> 21;
  s[i] -= c * (1 << 21);
  s[i + 1] += c;
}

static inline void carry21_floor(int64_t *s, int i)
{
  const int64_t c = s[i] >> 21;
  s[i] -= c * (1 << 21);
  s[i + 1] += c;
}

static void fold(int64_t *s, int k)
{
  for (int j = 0; j < 6; ++j)
    s[k - 12 + j] += s[k] * fold_2_252[j];
  s[k] = 0;
}

/* Reduces the signed 24-limb value s (|value| < 2^513) modulo l into 32 canonical bytes. */
static void ref25_sc_reduce_limbs(unsigned char *out, int64_t s[24])
{
  int64_t lim[12], t[12], w[12];

  for (int i = 0; i < 23; ++i)
    carry21_round(s, i);
  for (int k = 23; k >= 18; --k)
    fold(s, k);
  for (int i = 6; i < 18; ++i)
    carry21_round(s, i);
  for (int k = 18; k >= 12; --k)
    fold(s, k);
  for (int i = 0; i < 12; ++i)
    carry21_round(s, i);
  fold(s, 12);
  for (int i = 0; i < 11; ++i)
    carry21_floor(s, i);
  /* now -l < value < l: add l, then subtract l again unless that goes negative */
  {
    /* l = 2^252 + 27742317777372353535851937790883648493 */
    static const unsigned char l_bytes[32] = {
      0xed, 0xd3, 0xf5, 0x5c, 0x1a, 0x63, 0x12, 0x58, 0xd6, 0x9c, 0xf7, 0xa2, 0xde, 0xf9, 0xde, 0x14,
      0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x10};
    ref25_sc_load(lim, l_bytes);
  }
  for (int i = 0; i < 12; ++i)
    t[i] = s[i] + lim[i];
  for (int i = 0; i < 11; ++i)
    carry21_floor(t, i);
  for (int i = 0; i < 12; ++i)
    w[i] = t[i] - lim[i];
  for (int i = 0; i < 11; ++i)
    carry21_floor(w, i);
  const int64_t keep_t = w[11] >> 63; /* all ones when t - l < 0 */
  for (int i = 0; i < 12; ++i)
    t[i] = (t[i] & keep_t) | (w[i] & ~keep_t);

  uint64_t acc = 0;
  int nbits = 0, n = 0;
  for (int i = 0; i < 12; ++i) {
    acc |= (uint64_t)t[i] << nbits;
    nbits += 21;
    for (; nbits >= 8; nbits -= 8, acc >>= 8)
      out[n++] = (unsigned char)acc;
  }
  out[31] = (unsigned char)acc; /* bits 248..252 */
  memset(s, 0, 24 * sizeof(int64_t));
  memset(t, 0, sizeof(t));
  memset(w, 0, sizeof(w));
}

void ref25_sc_0(unsigned char *s)
{
  memset(s, 0, 32);
}

void ref25_sc_reduce32(unsigned char *s)
{
  int64_t t[24] = {0};
  ref25_sc_load(t, s);
  ref25_sc_reduce_limbs(s, t);
}

void ref25_sc_reduce(unsigned char *s)
{
  int64_t t[24];
  for (int i = 0; i < 23; ++i)
    t[i] = (int64_t)load_bits(s, 21 * i, 21);
  t[23] = (int64_t)load_bits(s, 483, 29);
  ref25_sc_reduce_limbs(s, t);
}

void ref25_sc_add(unsigned char *s, const unsigned char *a, const unsigned char *b)
{
  int64_t x[12], y[12], t[24] = {0};
  ref25_sc_load(x, a);
  ref25_sc_load(y, b);
  for (int i = 0; i < 12; ++i)
    t[i] = x[i] + y[i];
  ref25_sc_reduce_limbs(s, t);
  memset(x, 0, sizeof(x));
  memset(y, 0, sizeof(y));
}

void ref25_sc_sub(unsigned char *s, const unsigned char *a, const unsigned char *b)
{
  int64_t x[12], y[12], t[24] = {0};
  ref25_sc_load(x, a);
  ref25_sc_load(y, b);
  for (int i = 0; i < 12; ++i)
    t[i] = x[i] - y[i];
  ref25_sc_reduce_limbs(s, t);
  memset(x, 0, sizeof(x));
  memset(y, 0, sizeof(y));
}

/* t = sign * (a * b) + c, where c may be NULL */
static void ref25_sc_mul_into(unsigned char *s, const unsigned char *a, const unsigned char *b, const unsigned char *c,
                        int sign)
{
  int64_t x[12], y[12], z[12], t[24] = {0};
  ref25_sc_load(x, a);
  ref25_sc_load(y, b);
  for (int i = 0; i < 12; ++i)
    for (int j = 0; j < 12; ++j)
      t[i + j] += x[i] * y[j];
  if (sign < 0)
    for (int i = 0; i < 23; ++i)
      t[i] = -t[i];
  if (c) {
    ref25_sc_load(z, c);
    for (int i = 0; i < 12; ++i)
      t[i] += z[i];
    memset(z, 0, sizeof(z));
  }
  ref25_sc_reduce_limbs(s, t);
  memset(x, 0, sizeof(x));
  memset(y, 0, sizeof(y));
}

void ref25_sc_mul(unsigned char *s, const unsigned char *a, const unsigned char *b)
{
  ref25_sc_mul_into(s, a, b, NULL, 1);
}

void ref25_sc_muladd(unsigned char *s, const unsigned char *a, const unsigned char *b, const unsigned char *c)
{
  ref25_sc_mul_into(s, a, b, c, 1);
}

void ref25_sc_mulsub(unsigned char *s, const unsigned char *a, const unsigned char *b, const unsigned char *c)
{
  ref25_sc_mul_into(s, a, b, c, -1);
}

static inline int64_t signum64(int64_t a)
{
  return (a >> 63) - ((-a) >> 63);
}

int ref25_sc_check(const unsigned char *s)
{
  /* words of l - 1 */
  static const int64_t c[8] = {0x5cf5d3ec, 0x5812631a, 0xa2f79cd6, 0x14def9de, 0, 0, 0, 0x10000000};
  int64_t sum = 0;
  for (int i = 0; i < 8; ++i)
    sum += signum64(c[i] - (int64_t)ref25_load_4(s + 4 * i)) * ((int64_t)1 << i);
  return (int)(sum >> 8);
}

int ref25_sc_isnonzero(const unsigned char *s)
{
  unsigned int acc = 0;
  for (int i = 0; i < 32; ++i)
    acc |= s[i];
  return (int)(((acc - 1) >> 8) & 1) ^ 1;
}
