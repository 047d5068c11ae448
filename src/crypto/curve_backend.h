/* The two implementations of the field and group layer behind crypto-ops.h: portable
 * 51-bit limbs, and on x86-64 the MULX/ADX code. Both give the same bytes for every
 * byte-level result; only the limbs inside fe differ, so points from one must never
 * reach the other. crypto-ops.c picks one per process on first use and forwards every
 * ge_ and fe_ call to it: the x86-64 one when the processor has BMI2 and ADX, unless
 * the environment variable TAVREL_PORTABLE_FIELD is set to 1 (tests and benchmarks).
 * Tests may call a backend's table directly to compare the two. */
#pragma once

#include "crypto/crypto-ops.h"

#ifdef __cplusplus
extern "C" {
#endif

/* X(name, parameter list, argument list) for every forwarded function, by return type. */
#define CURVE_VOID_OPS(X)                                                                                      \
  X(fe_0, (fe h), (h))                                                                                         \
  X(fe_1, (fe h), (h))                                                                                         \
  X(fe_copy, (fe h, const fe f), (h, f))                                                                       \
  X(fe_add, (fe h, const fe f, const fe g), (h, f, g))                                                         \
  X(fe_sub, (fe h, const fe f, const fe g), (h, f, g))                                                         \
  X(fe_neg, (fe h, const fe f), (h, f))                                                                        \
  X(fe_mul, (fe h, const fe f, const fe g), (h, f, g))                                                         \
  X(fe_sq, (fe h, const fe f), (h, f))                                                                         \
  X(fe_sq2, (fe h, const fe f), (h, f))                                                                        \
  X(fe_invert, (fe out, const fe z), (out, z))                                                                 \
  X(fe_divpowm1, (fe r, const fe u, const fe v), (r, u, v))                                                    \
  X(fe_cmov, (fe f, const fe g, unsigned int b), (f, g, b))                                                    \
  X(fe_frombytes, (fe h, const unsigned char *s), (h, s))                                                      \
  X(fe_tobytes, (unsigned char *s, const fe h), (s, h))                                                        \
  X(ge_tobytes, (unsigned char *s, const ge_p2 *h), (s, h))                                                    \
  X(ge_p3_tobytes, (unsigned char *s, const ge_p3 *h), (s, h))                                                 \
  X(ge_add, (ge_p1p1 *r, const ge_p3 *p, const ge_cached *q), (r, p, q))                                       \
  X(ge_sub, (ge_p1p1 *r, const ge_p3 *p, const ge_cached *q), (r, p, q))                                       \
  X(ge_madd, (ge_p1p1 *r, const ge_p3 *p, const ge_affine_precomp *q), (r, p, q))                              \
  X(ge_msub, (ge_p1p1 *r, const ge_p3 *p, const ge_affine_precomp *q), (r, p, q))                              \
  X(ge_p2_dbl, (ge_p1p1 *r, const ge_p2 *p), (r, p))                                                           \
  X(ge_p3_dbl, (ge_p1p1 *r, const ge_p3 *p), (r, p))                                                           \
  X(ge_p1p1_to_p2, (ge_p2 *r, const ge_p1p1 *p), (r, p))                                                       \
  X(ge_p1p1_to_p3, (ge_p3 *r, const ge_p1p1 *p), (r, p))                                                       \
  X(ge_p3_to_p2, (ge_p2 *r, const ge_p3 *p), (r, p))                                                           \
  X(ge_p3_to_cached, (ge_cached *r, const ge_p3 *p), (r, p))                                                   \
  X(ge_p2_0, (ge_p2 *h), (h))                                                                                  \
  X(ge_p3_0, (ge_p3 *h), (h))                                                                                  \
  X(ge_mul8, (ge_p1p1 *r, const ge_p2 *t), (r, t))                                                             \
  X(ge_scalarmult_base, (ge_p3 *h, const unsigned char *a), (h, a))                                            \
  X(ge_scalarmult, (ge_p2 *r, const unsigned char *a, const ge_p3 *A), (r, a, A))                              \
  X(ge_scalarmult_p3, (ge_p3 *r, const unsigned char *a, const ge_p3 *A), (r, a, A))                           \
  X(ge_dsm_precomp, (ge_dsm_table r, const ge_p3 *s), (r, s))                                                  \
  X(ge_double_scalarmult_base_vartime, (ge_p2 *r, const unsigned char *a, const ge_p3 *A, const unsigned char *b), \
    (r, a, A, b))                                                                                              \
  X(ge_double_scalarmult_base_vartime_p3,                                                                      \
    (ge_p3 *r, const unsigned char *a, const ge_p3 *A, const unsigned char *b), (r, a, A, b))                  \
  X(ge_double_scalarmult_precomp_vartime,                                                                      \
    (ge_p2 *r, const unsigned char *a, const ge_p3 *A, const unsigned char *b, const ge_dsm_table Bi),         \
    (r, a, A, b, Bi))                                                                                          \
  X(ge_double_scalarmult_precomp_vartime2,                                                                     \
    (ge_p2 *r, const unsigned char *a, const ge_dsm_table Ai, const unsigned char *b, const ge_dsm_table Bi),  \
    (r, a, Ai, b, Bi))                                                                                         \
  X(ge_double_scalarmult_precomp_vartime2_p3,                                                                  \
    (ge_p3 *r, const unsigned char *a, const ge_dsm_table Ai, const unsigned char *b, const ge_dsm_table Bi),  \
    (r, a, Ai, b, Bi))                                                                                         \
  X(ge_triple_scalarmult_base_vartime,                                                                         \
    (ge_p2 *r, const unsigned char *a, const unsigned char *b, const ge_dsm_table Bi, const unsigned char *c,  \
     const ge_dsm_table Ci),                                                                                   \
    (r, a, b, Bi, c, Ci))                                                                                      \
  X(ge_triple_scalarmult_precomp_vartime,                                                                      \
    (ge_p2 *r, const unsigned char *a, const ge_dsm_table Ai, const unsigned char *b, const ge_dsm_table Bi,   \
     const unsigned char *c, const ge_dsm_table Ci),                                                           \
    (r, a, Ai, b, Bi, c, Ci))                                                                                  \
  X(ge_fromfe_frombytes_vartime, (ge_p2 *r, const unsigned char *s), (r, s))

#define CURVE_INT_OPS(X)                                                                                       \
  X(fe_isnonzero, (const fe f), (f))                                                                           \
  X(fe_isnegative, (const fe f), (f))                                                                          \
  X(ge_frombytes_vartime, (ge_p3 *h, const unsigned char *s), (h, s))                                          \
  X(ge_p3_is_point_at_infinity_vartime, (const ge_p3 *p), (p))

#define CURVE_BACKEND_VOID_MEMBER(name, params, args) void(*name) params;
#define CURVE_BACKEND_INT_MEMBER(name, params, args) int(*name) params;

struct curve_backend {
  const char *name;                                /* "portable-51" or "x86-64-mulx" */
  const ge_p3 *H;                                  /* second generator of commitments */
  const ge_affine_precomp (*base)[8];              /* row i: j * 16^(2i) * G, j = 1..8 */
  const ge_affine_precomp *odd_base;               /* G, 3G, ..., 15G */
  CURVE_VOID_OPS(CURVE_BACKEND_VOID_MEMBER)
  CURVE_INT_OPS(CURVE_BACKEND_INT_MEMBER)
};

extern const struct curve_backend curve_backend_51;
#if defined(TAVREL_HAVE_ED25519_X64)
extern const struct curve_backend curve_backend_x64;
#endif

/* True when this processor runs the x86-64 backend (always false where it is not built). */
int curve_backend_x64_usable(void);

/* The backend every ge_ and fe_ call of this process goes to. */
const struct curve_backend *curve_backend_active(void);

#ifdef __cplusplus
}
#endif
