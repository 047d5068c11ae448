/* Portable arithmetic modulo p = 2^255 - 19 on five unsigned 51-bit limbs with 128-bit
 * products: value sum h[i] 2^(51 i).
 *
 * Invariants: f_mul, f_sq, f_sub and f_carry leave every limb below 2^51 + 2^15
 * ("reduced"); f_add leaves the plain sum of its limbs. f_mul and f_sq need input limbs
 * below 2^54 (sums of two or three reduced values qualify); f_sub needs the subtrahend's
 * limbs below 2^53 (sums of two). Nothing branches on or indexes by the value. Included
 * by one unit only; every function is static, and h may alias f or g. Under
 * TAVREL_FIELD_BOUND_CHECK each function checks these bounds (crypto/field_bound_check.h). */
#pragma once

#include <stdint.h>
#include <string.h>

#define F_WORDS 5
#include "crypto/field_words.h"
#include "crypto/field_bound_check.h"

#define F_MASK51 (((uint64_t)1 << 51) - 1)
#define F_REDUCED_BOUND (((uint64_t)1 << 51) + ((uint64_t)1 << 15))
#define F_MUL_INPUT_BOUND ((uint64_t)1 << 54)
#define F_SUB_INPUT_BOUND ((uint64_t)1 << 53)
/* Below it, a sum of two limbs cannot wrap. */
#define F_ADD_INPUT_BOUND ((uint64_t)1 << 63)

F_INLINE void f_add(fe h, const fe f, const fe g)
{
  F_CHECK_BELOW(f, 5, F_ADD_INPUT_BOUND, "first summand");
  F_CHECK_BELOW(g, 5, F_ADD_INPUT_BOUND, "second summand");
  for (int i = 0; i < 5; ++i)
    h[i] = f[i] + g[i];
}

/* One carry pass; the top carry wraps around times 19. */
F_INLINE void f_carry(fe h)
{
  uint64_t c;
  c = h[0] >> 51; h[0] &= F_MASK51; h[1] += c;
  c = h[1] >> 51; h[1] &= F_MASK51; h[2] += c;
  c = h[2] >> 51; h[2] &= F_MASK51; h[3] += c;
  c = h[3] >> 51; h[3] &= F_MASK51; h[4] += c;
  c = h[4] >> 51; h[4] &= F_MASK51; h[0] += 19 * c;
  F_CHECK_BELOW(h, 5, F_REDUCED_BOUND, "result");
}

/* f + 4p - g keeps every limb non-negative for g below 2^53. */
F_INLINE void f_sub(fe h, const fe f, const fe g)
{
  const uint64_t four_p0 = ((uint64_t)1 << 53) - 76, four_pi = ((uint64_t)1 << 53) - 4;
  F_CHECK_BELOW(g, 5, F_SUB_INPUT_BOUND, "subtrahend");
  h[0] = f[0] + four_p0 - g[0];
  h[1] = f[1] + four_pi - g[1];
  h[2] = f[2] + four_pi - g[2];
  h[3] = f[3] + four_pi - g[3];
  h[4] = f[4] + four_pi - g[4];
  f_carry(h);
  F_CHECK_BELOW(h, 5, F_REDUCED_BOUND, "result");
}

F_INLINE void f_neg(fe h, const fe f)
{
  fe z;
  F_CHECK_BELOW(f, 5, F_SUB_INPUT_BOUND, "operand");
  f_0(z);
  f_sub(h, z, f);
  F_CHECK_BELOW(h, 5, F_REDUCED_BOUND, "result");
}

F_INLINE void f_reduce_wide(fe h, f_u128 r0, f_u128 r1, f_u128 r2, f_u128 r3, f_u128 r4)
{
  uint64_t c;
  r1 += (uint64_t)(r0 >> 51);
  r2 += (uint64_t)(r1 >> 51);
  r3 += (uint64_t)(r2 >> 51);
  r4 += (uint64_t)(r3 >> 51);
  c = (uint64_t)(r4 >> 51);
  h[0] = ((uint64_t)r0 & F_MASK51) + 19 * c;
  h[1] = (uint64_t)r1 & F_MASK51;
  h[2] = (uint64_t)r2 & F_MASK51;
  h[3] = (uint64_t)r3 & F_MASK51;
  h[4] = (uint64_t)r4 & F_MASK51;
  c = h[0] >> 51;
  h[0] &= F_MASK51;
  h[1] += c;
  F_CHECK_BELOW(h, 5, F_REDUCED_BOUND, "result");
}

F_INLINE void f_mul(fe h, const fe f, const fe g)
{
  F_CHECK_BELOW(f, 5, F_MUL_INPUT_BOUND, "first factor");
  F_CHECK_BELOW(g, 5, F_MUL_INPUT_BOUND, "second factor");
  const uint64_t f0 = f[0], f1 = f[1], f2 = f[2], f3 = f[3], f4 = f[4];
  const uint64_t g0 = g[0], g1 = g[1], g2 = g[2], g3 = g[3], g4 = g[4];
  const uint64_t g1_19 = 19 * g1, g2_19 = 19 * g2, g3_19 = 19 * g3, g4_19 = 19 * g4;
  /* limb k collects f_i g_j with i + j = k, and 19 f_i g_j with i + j = k + 5 */
  const f_u128 r0 = (f_u128)f0 * g0 + (f_u128)f1 * g4_19 + (f_u128)f2 * g3_19 + (f_u128)f3 * g2_19 + (f_u128)f4 * g1_19;
  const f_u128 r1 = (f_u128)f0 * g1 + (f_u128)f1 * g0 + (f_u128)f2 * g4_19 + (f_u128)f3 * g3_19 + (f_u128)f4 * g2_19;
  const f_u128 r2 = (f_u128)f0 * g2 + (f_u128)f1 * g1 + (f_u128)f2 * g0 + (f_u128)f3 * g4_19 + (f_u128)f4 * g3_19;
  const f_u128 r3 = (f_u128)f0 * g3 + (f_u128)f1 * g2 + (f_u128)f2 * g1 + (f_u128)f3 * g0 + (f_u128)f4 * g4_19;
  const f_u128 r4 = (f_u128)f0 * g4 + (f_u128)f1 * g3 + (f_u128)f2 * g2 + (f_u128)f3 * g1 + (f_u128)f4 * g0;
  f_reduce_wide(h, r0, r1, r2, r3, r4);
  F_CHECK_BELOW(h, 5, F_REDUCED_BOUND, "result");
}

F_INLINE void f_sq(fe h, const fe f)
{
  F_CHECK_BELOW(f, 5, F_MUL_INPUT_BOUND, "operand");
  const uint64_t f0 = f[0], f1 = f[1], f2 = f[2], f3 = f[3], f4 = f[4];
  const uint64_t f0_2 = 2 * f0, f1_2 = 2 * f1, f3_19 = 19 * f3, f4_19 = 19 * f4;
  const f_u128 r0 = (f_u128)f0 * f0 + (f_u128)f1_2 * f4_19 + (f_u128)(2 * f2) * f3_19;
  const f_u128 r1 = (f_u128)f0_2 * f1 + (f_u128)(2 * f2) * f4_19 + (f_u128)f3 * f3_19;
  const f_u128 r2 = (f_u128)f0_2 * f2 + (f_u128)f1 * f1 + (f_u128)(2 * f3) * f4_19;
  const f_u128 r3 = (f_u128)f0_2 * f3 + (f_u128)f1_2 * f2 + (f_u128)f4 * f4_19;
  const f_u128 r4 = (f_u128)f0_2 * f4 + (f_u128)f1_2 * f3 + (f_u128)f2 * f2;
  f_reduce_wide(h, r0, r1, r2, r3, r4);
  F_CHECK_BELOW(h, 5, F_REDUCED_BOUND, "result");
}

/* h = f^(2^n). */
F_INLINE void f_sq_n(fe h, const fe f, int n)
{
  int i;
  F_CHECK_BELOW(f, 5, F_MUL_INPUT_BOUND, "operand");
  for (i = 0; i < F_WORDS; ++i)
    h[i] = f[i];
  for (i = 0; i < n; ++i)
    f_sq(h, h);
  F_CHECK_BELOW(h, 5, n > 0 ? F_REDUCED_BOUND : F_MUL_INPUT_BOUND, "result");
}

/* The 256-bit number of the bytes; bit 255 counts as 2^255 = 19. */
F_INLINE void f_frombytes_full(fe h, const unsigned char *s)
{
  const uint64_t w0 = f_load64(s), w1 = f_load64(s + 8), w2 = f_load64(s + 16), w3 = f_load64(s + 24);
  h[0] = w0 & F_MASK51;
  h[1] = ((w0 >> 51) | (w1 << 13)) & F_MASK51;
  h[2] = ((w1 >> 38) | (w2 << 26)) & F_MASK51;
  h[3] = ((w2 >> 25) | (w3 << 39)) & F_MASK51;
  h[4] = (w3 >> 12) & F_MASK51;
  h[0] += 19 * (w3 >> 63);
  F_CHECK_BELOW(h, 5, F_REDUCED_BOUND, "result");
}

/* Low 255 bits of the bytes. */
F_INLINE void f_frombytes(fe h, const unsigned char *s)
{
  unsigned char t[32];
  memcpy(t, s, 32);
  t[31] &= 0x7f;
  f_frombytes_full(h, t);
  F_CHECK_BELOW(h, 5, F_REDUCED_BOUND, "result");
}

F_INLINE void f_tobytes(unsigned char *s, const fe f)
{
  uint64_t t[5];
  memcpy(t, f, sizeof(t));
  f_carry(t);
  f_carry(t);
  /* now t < 2^255 + 2^15 < 2p; q = 1 exactly when t >= p */
  uint64_t q = (t[0] + 19) >> 51;
  q = (t[1] + q) >> 51;
  q = (t[2] + q) >> 51;
  q = (t[3] + q) >> 51;
  q = (t[4] + q) >> 51;
  t[0] += 19 * q;
  uint64_t c;
  c = t[0] >> 51; t[0] &= F_MASK51; t[1] += c;
  c = t[1] >> 51; t[1] &= F_MASK51; t[2] += c;
  c = t[2] >> 51; t[2] &= F_MASK51; t[3] += c;
  c = t[3] >> 51; t[3] &= F_MASK51; t[4] += c;
  t[4] &= F_MASK51;
  const uint64_t w[4] = {t[0] | (t[1] << 51), (t[1] >> 13) | (t[2] << 38), (t[2] >> 26) | (t[3] << 25),
                         (t[3] >> 39) | (t[4] << 12)};
  for (int i = 0; i < 4; ++i)
    for (int k = 0; k < 8; ++k)
      s[8 * i + k] = (unsigned char)(w[i] >> (8 * k));
  F_CHECK_CANONICAL_BYTES(s, "encoding");
}
