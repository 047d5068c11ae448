/* Ed25519 field, group and scalar arithmetic (see crypto-ops.h for the contracts).
 *
 * The field and group calls go to the backend chosen once per process
 * (curve_backend.h); the scalar arithmetic below is shared by both. Scalars are four
 * 64-bit words, reduced modulo l by Barrett's method; secret scalars meet neither
 * branches nor secret-dependent indices. */
#include "crypto/crypto-ops.h"

#include <stdlib.h>
#include <string.h>

#include "crypto/cpu_features.h"
#include "crypto/curve_backend.h"

uint64_t load_3(const unsigned char *in)
{
  return (uint64_t)in[0] | ((uint64_t)in[1] << 8) | ((uint64_t)in[2] << 16);
}

uint64_t load_4(const unsigned char *in)
{
  return load_3(in) | ((uint64_t)in[3] << 24);
}

/* ---------------------------------------------------------------- backend choice */

const ge_p3 ge_p3_identity = {{0}, {1}, {1}, {0}};

int curve_backend_x64_usable(void)
{
#if defined(TAVREL_HAVE_ED25519_X64)
  return cpu_features_have(CPU_FEATURE_BMI2 | CPU_FEATURE_ADX);
#else
  return 0;
#endif
}

static const struct curve_backend *g_backend;

static const struct curve_backend *choose_backend(void)
{
  const struct curve_backend *b = &curve_backend_51;
#if defined(TAVREL_HAVE_ED25519_X64)
  const char *forced = getenv("TAVREL_PORTABLE_FIELD");
  if (!(forced && strcmp(forced, "1") == 0) && curve_backend_x64_usable())
    b = &curve_backend_x64;
#endif
  /* every thread that races here computes the same answer */
  __atomic_store_n(&g_backend, b, __ATOMIC_RELAXED);
  return b;
}

static inline __attribute__((always_inline)) const struct curve_backend *active(void)
{
  const struct curve_backend *b = __atomic_load_n(&g_backend, __ATOMIC_RELAXED);
  return b ? b : choose_backend();
}

const struct curve_backend *curve_backend_active(void) { return active(); }

const ge_p3 *ge_p3_H_point(void) { return active()->H; }

#define FORWARD_VOID(name, params, args) \
  void name params { active()->name args; }
#define FORWARD_INT(name, params, args) \
  int name params { return active()->name args; }

CURVE_VOID_OPS(FORWARD_VOID)
CURVE_INT_OPS(FORWARD_INT)

/* ---------------------------------------------------------------- scalars */

typedef unsigned __int128 u128;

/* l = 2^252 + 27742317777372353535851937790883648493 */
static const uint64_t L_WORDS[4] = {0x5812631a5cf5d3edULL, 0x14def9dea2f79cd6ULL, 0, 0x1000000000000000ULL};
/* floor(2^512 / l) */
static const uint64_t BARRETT_MU[5] = {0xed9ce5a30a2c131bULL, 0x2106215d086329a7ULL, 0xffffffffffffffebULL,
                                       0xffffffffffffffffULL, 0xf};

static void sc_load_words(uint64_t w[4], const unsigned char *s)
{
  for (int i = 0; i < 4; ++i) {
    uint64_t v = 0;
    for (int k = 7; k >= 0; --k)
      v = (v << 8) | s[8 * i + k];
    w[i] = v;
  }
}

static void sc_store_words(unsigned char *s, const uint64_t w[4])
{
  for (int i = 0; i < 4; ++i)
    for (int k = 0; k < 8; ++k)
      s[8 * i + k] = (unsigned char)(w[i] >> (8 * k));
}

/* r = r - l when that does not go below zero; r has five words. */
static void sc_sub_l_if_ge(uint64_t r[5])
{
  uint64_t t[5], borrow = 0;
  for (int i = 0; i < 5; ++i) {
    const uint64_t li = i < 4 ? L_WORDS[i] : 0;
    const u128 d = (u128)r[i] - li - borrow;
    t[i] = (uint64_t)d;
    borrow = (uint64_t)(d >> 64) & 1;
  }
  const uint64_t keep = (uint64_t)0 - borrow; /* all ones when r < l */
  for (int i = 0; i < 5; ++i)
    r[i] = (r[i] & keep) | (t[i] & ~keep);
}

/* out = x mod l for any x below 2^512 (eight words). The quotient estimate
 * floor(floor(x / 2^192) mu / 2^320) is at most two short, so two conditional
 * subtractions finish. */
static void sc_reduce_words(uint64_t out[4], const uint64_t x[8])
{
  uint64_t q2[10] = {0};
  for (int i = 0; i < 5; ++i) {
    uint64_t carry = 0;
    for (int j = 0; j < 5; ++j) {
      const u128 t = (u128)x[3 + i] * BARRETT_MU[j] + q2[i + j] + carry;
      q2[i + j] = (uint64_t)t;
      carry = (uint64_t)(t >> 64);
    }
    q2[i + 5] = carry;
  }
  const uint64_t *q3 = q2 + 5;
  /* r2 = q3 l mod 2^320 */
  uint64_t r2[5] = {0};
  for (int i = 0; i < 5; ++i) {
    uint64_t carry = 0;
    for (int j = 0; i + j < 5; ++j) {
      const uint64_t lj = j < 4 ? L_WORDS[j] : 0;
      const u128 t = (u128)q3[i] * lj + r2[i + j] + carry;
      r2[i + j] = (uint64_t)t;
      carry = (uint64_t)(t >> 64);
    }
  }
  uint64_t r[5], borrow = 0;
  for (int i = 0; i < 5; ++i) {
    const u128 d = (u128)x[i] - r2[i] - borrow;
    r[i] = (uint64_t)d;
    borrow = (uint64_t)(d >> 64) & 1;
  }
  sc_sub_l_if_ge(r);
  sc_sub_l_if_ge(r);
  memcpy(out, r, 4 * sizeof(uint64_t));
  memset(q2, 0, sizeof(q2));
  memset(r2, 0, sizeof(r2));
  memset(r, 0, sizeof(r));
}

/* x = a * b, eight words */
static void sc_mul_words(uint64_t x[8], const uint64_t a[4], const uint64_t b[4])
{
  memset(x, 0, 8 * sizeof(uint64_t));
  for (int i = 0; i < 4; ++i) {
    uint64_t carry = 0;
    for (int j = 0; j < 4; ++j) {
      const u128 t = (u128)a[i] * b[j] + x[i + j] + carry;
      x[i + j] = (uint64_t)t;
      carry = (uint64_t)(t >> 64);
    }
    x[i + 4] = carry;
  }
}

/* x += c over n words, c having four */
static void sc_add_words(uint64_t *x, int n, const uint64_t c[4])
{
  uint64_t carry = 0;
  for (int i = 0; i < n; ++i) {
    const u128 t = (u128)x[i] + (i < 4 ? c[i] : 0) + carry;
    x[i] = (uint64_t)t;
    carry = (uint64_t)(t >> 64);
  }
}

void sc_0(unsigned char *s)
{
  memset(s, 0, 32);
}

void sc_reduce32(unsigned char *s)
{
  uint64_t x[8] = {0}, r[4];
  sc_load_words(x, s);
  sc_reduce_words(r, x);
  sc_store_words(s, r);
  memset(x, 0, sizeof(x));
  memset(r, 0, sizeof(r));
}

void sc_reduce(unsigned char *s)
{
  uint64_t x[8], r[4];
  sc_load_words(x, s);
  sc_load_words(x + 4, s + 32);
  sc_reduce_words(r, x);
  sc_store_words(s, r);
  memset(x, 0, sizeof(x));
  memset(r, 0, sizeof(r));
}

void sc_add(unsigned char *s, const unsigned char *a, const unsigned char *b)
{
  uint64_t x[8] = {0}, y[4], r[4];
  sc_load_words(x, a);
  sc_load_words(y, b);
  sc_add_words(x, 8, y);
  sc_reduce_words(r, x);
  sc_store_words(s, r);
  memset(x, 0, sizeof(x));
  memset(y, 0, sizeof(y));
  memset(r, 0, sizeof(r));
}

void sc_sub(unsigned char *s, const unsigned char *a, const unsigned char *b)
{
  /* a + 16 l - b: 16 l exceeds every 256-bit b, and the sum stays below 2^258 */
  static const uint64_t l16[5] = {0x812631a5cf5d3ed0ULL, 0x4def9dea2f79cd65ULL, 1, 0, 1};
  uint64_t x[8] = {0}, y[4], r[4], borrow = 0;
  sc_load_words(x, a);
  sc_load_words(y, b);
  uint64_t carry = 0;
  for (int i = 0; i < 5; ++i) {
    const u128 t = (u128)x[i] + l16[i] + carry;
    x[i] = (uint64_t)t;
    carry = (uint64_t)(t >> 64);
  }
  x[5] = carry;
  for (int i = 0; i < 6; ++i) {
    const u128 d = (u128)x[i] - (i < 4 ? y[i] : 0) - borrow;
    x[i] = (uint64_t)d;
    borrow = (uint64_t)(d >> 64) & 1;
  }
  sc_reduce_words(r, x);
  sc_store_words(s, r);
  memset(x, 0, sizeof(x));
  memset(y, 0, sizeof(y));
  memset(r, 0, sizeof(r));
}

void sc_mul(unsigned char *s, const unsigned char *a, const unsigned char *b)
{
  uint64_t x[8], u[4], v[4], r[4];
  sc_load_words(u, a);
  sc_load_words(v, b);
  sc_mul_words(x, u, v);
  sc_reduce_words(r, x);
  sc_store_words(s, r);
  memset(x, 0, sizeof(x));
  memset(u, 0, sizeof(u));
  memset(v, 0, sizeof(v));
  memset(r, 0, sizeof(r));
}

void sc_muladd(unsigned char *s, const unsigned char *a, const unsigned char *b, const unsigned char *c)
{
  /* a b + c < 2^512 for 256-bit inputs */
  uint64_t x[8], u[4], v[4], r[4];
  sc_load_words(u, a);
  sc_load_words(v, b);
  sc_mul_words(x, u, v);
  sc_load_words(u, c);
  sc_add_words(x, 8, u);
  sc_reduce_words(r, x);
  sc_store_words(s, r);
  memset(x, 0, sizeof(x));
  memset(u, 0, sizeof(u));
  memset(v, 0, sizeof(v));
  memset(r, 0, sizeof(r));
}

void sc_mulsub(unsigned char *s, const unsigned char *a, const unsigned char *b, const unsigned char *c)
{
  /* c - a b = c + (l - (a b mod l)), and the sum is below 2^257 */
  uint64_t x[8], u[4], v[4], r[4], borrow = 0;
  sc_load_words(u, a);
  sc_load_words(v, b);
  sc_mul_words(x, u, v);
  sc_reduce_words(r, x);
  for (int i = 0; i < 4; ++i) {
    const u128 d = (u128)L_WORDS[i] - r[i] - borrow;
    x[i] = (uint64_t)d;
    borrow = (uint64_t)(d >> 64) & 1;
  }
  memset(x + 4, 0, 4 * sizeof(uint64_t));
  sc_load_words(u, c);
  sc_add_words(x, 8, u);
  sc_reduce_words(r, x);
  sc_store_words(s, r);
  memset(x, 0, sizeof(x));
  memset(u, 0, sizeof(u));
  memset(v, 0, sizeof(v));
  memset(r, 0, sizeof(r));
}

static inline int64_t signum64(int64_t a)
{
  return (a >> 63) - ((-a) >> 63);
}

int sc_check(const unsigned char *s)
{
  /* words of l - 1 */
  static const int64_t c[8] = {0x5cf5d3ec, 0x5812631a, 0xa2f79cd6, 0x14def9de, 0, 0, 0, 0x10000000};
  int64_t sum = 0;
  for (int i = 0; i < 8; ++i)
    sum += signum64(c[i] - (int64_t)load_4(s + 4 * i)) * ((int64_t)1 << i);
  return (int)(sum >> 8);
}

int sc_isnonzero(const unsigned char *s)
{
  unsigned int acc = 0;
  for (int i = 0; i < 32; ++i)
    acc |= s[i];
  return (int)(((acc - 1) >> 8) & 1) ^ 1;
}
