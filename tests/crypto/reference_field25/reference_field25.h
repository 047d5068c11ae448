/* The ten-limb (25.5-bit) field, group and scalar code this project used before the
 * 64-bit backends, kept unchanged but for the ref25_ prefix on every name: the reference
 * the backend comparison tests hold both backends to. Test code only.
 *
 * Field elements: ten signed limbs, value sum h[i] * 2^ceil(25.5 i), meaningful modulo
 * p = 2^255 - 19. Every multiplication requires scalars below 2^255. */
#pragma once

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef int32_t ref25_fe[10];

typedef struct { ref25_fe X, Y, Z; } ref25_ge_p2;             /* x = X/Z, y = Y/Z */
typedef struct { ref25_fe X, Y, Z, T; } ref25_ge_p3;          /* also x*y = T/Z */
typedef struct { ref25_fe X, Y, Z, T; } ref25_ge_p1p1;        /* x = X/Z, y = Y/T */
typedef struct { ref25_fe yplusx, yminusx, xy2d; } ref25_ge_affine_precomp;
typedef struct { ref25_fe YplusX, YminusX, Z, T2d; } ref25_ge_cached;
typedef ref25_ge_cached ref25_ge_dsm_table[8];                /* P, 3P, 5P, ..., 15P */

extern const ref25_fe ref25_fe_d, ref25_fe_d2, ref25_fe_sqrtm1;
extern const ref25_fe ref25_fe_ma, ref25_fe_ma2, ref25_fe_fffb1, ref25_fe_fffb2, ref25_fe_fffb3, ref25_fe_fffb4;
extern const ref25_ge_affine_precomp ref25_ge_base[32][8];    /* row i: j * 16^(2i) * G, j = 1..8 */
extern const ref25_ge_affine_precomp ref25_ge_Bi[8];          /* G, 3G, ..., 15G */
extern const ref25_ge_p3 ref25_ge_p3_identity;
extern const ref25_ge_p3 ref25_ge_p3_H;                       /* second generator of commitments */

uint64_t ref25_load_3(const unsigned char *in);
uint64_t ref25_load_4(const unsigned char *in);

/* Field. */
void ref25_fe_0(ref25_fe h);
void ref25_fe_1(ref25_fe h);
void ref25_fe_copy(ref25_fe h, const ref25_fe f);
void ref25_fe_add(ref25_fe h, const ref25_fe f, const ref25_fe g);
void ref25_fe_sub(ref25_fe h, const ref25_fe f, const ref25_fe g);
void ref25_fe_neg(ref25_fe h, const ref25_fe f);
void ref25_fe_mul(ref25_fe h, const ref25_fe f, const ref25_fe g);
void ref25_fe_sq(ref25_fe h, const ref25_fe f);
void ref25_fe_sq2(ref25_fe h, const ref25_fe f);
void ref25_fe_invert(ref25_fe out, const ref25_fe z);
void ref25_fe_divpowm1(ref25_fe r, const ref25_fe u, const ref25_fe v);    /* u * v^3 * (u * v^7)^((p-5)/8) */
void ref25_fe_cmov(ref25_fe f, const ref25_fe g, unsigned int b);    /* f = g when b is 1; b is 0 or 1 */
void ref25_fe_frombytes(ref25_fe h, const unsigned char *s);   /* low 255 bits, not reduced */
void ref25_fe_tobytes(unsigned char *s, const ref25_fe h);     /* canonical */
int ref25_fe_isnonzero(const ref25_fe f);
int ref25_fe_isnegative(const ref25_fe f);                     /* low bit of the canonical bytes */

/* Group. */
int ref25_ge_frombytes_vartime(ref25_ge_p3 *h, const unsigned char *s);   /* 0, or -1 when invalid */
void ref25_ge_tobytes(unsigned char *s, const ref25_ge_p2 *h);
void ref25_ge_p3_tobytes(unsigned char *s, const ref25_ge_p3 *h);
void ref25_ge_add(ref25_ge_p1p1 *r, const ref25_ge_p3 *p, const ref25_ge_cached *q);
void ref25_ge_sub(ref25_ge_p1p1 *r, const ref25_ge_p3 *p, const ref25_ge_cached *q);
void ref25_ge_madd(ref25_ge_p1p1 *r, const ref25_ge_p3 *p, const ref25_ge_affine_precomp *q);
void ref25_ge_msub(ref25_ge_p1p1 *r, const ref25_ge_p3 *p, const ref25_ge_affine_precomp *q);
void ref25_ge_p2_dbl(ref25_ge_p1p1 *r, const ref25_ge_p2 *p);
void ref25_ge_p3_dbl(ref25_ge_p1p1 *r, const ref25_ge_p3 *p);
void ref25_ge_p1p1_to_p2(ref25_ge_p2 *r, const ref25_ge_p1p1 *p);
void ref25_ge_p1p1_to_p3(ref25_ge_p3 *r, const ref25_ge_p1p1 *p);
void ref25_ge_p3_to_p2(ref25_ge_p2 *r, const ref25_ge_p3 *p);
void ref25_ge_p3_to_cached(ref25_ge_cached *r, const ref25_ge_p3 *p);
void ref25_ge_p2_0(ref25_ge_p2 *h);
void ref25_ge_p3_0(ref25_ge_p3 *h);
void ref25_ge_mul8(ref25_ge_p1p1 *r, const ref25_ge_p2 *t);

/* Constant time in the scalar. */
void ref25_ge_scalarmult_base(ref25_ge_p3 *h, const unsigned char *a);
void ref25_ge_scalarmult(ref25_ge_p2 *r, const unsigned char *a, const ref25_ge_p3 *A);
void ref25_ge_scalarmult_p3(ref25_ge_p3 *r, const unsigned char *a, const ref25_ge_p3 *A);

/* Variable time: public scalars only. */
void ref25_ge_dsm_precomp(ref25_ge_dsm_table r, const ref25_ge_p3 *s);
void ref25_ge_double_scalarmult_base_vartime(ref25_ge_p2 *r, const unsigned char *a, const ref25_ge_p3 *A, const unsigned char *b);
void ref25_ge_double_scalarmult_base_vartime_p3(ref25_ge_p3 *r, const unsigned char *a, const ref25_ge_p3 *A, const unsigned char *b);
void ref25_ge_double_scalarmult_precomp_vartime(ref25_ge_p2 *r, const unsigned char *a, const ref25_ge_p3 *A, const unsigned char *b,
                                          const ref25_ge_dsm_table Bi);
void ref25_ge_double_scalarmult_precomp_vartime2(ref25_ge_p2 *r, const unsigned char *a, const ref25_ge_dsm_table Ai,
                                           const unsigned char *b, const ref25_ge_dsm_table Bi);
void ref25_ge_double_scalarmult_precomp_vartime2_p3(ref25_ge_p3 *r, const unsigned char *a, const ref25_ge_dsm_table Ai,
                                              const unsigned char *b, const ref25_ge_dsm_table Bi);
void ref25_ge_triple_scalarmult_base_vartime(ref25_ge_p2 *r, const unsigned char *a, const unsigned char *b,
                                       const ref25_ge_dsm_table Bi, const unsigned char *c, const ref25_ge_dsm_table Ci);
void ref25_ge_triple_scalarmult_precomp_vartime(ref25_ge_p2 *r, const unsigned char *a, const ref25_ge_dsm_table Ai,
                                          const unsigned char *b, const ref25_ge_dsm_table Bi, const unsigned char *c,
                                          const ref25_ge_dsm_table Ci);
int ref25_ge_p3_is_point_at_infinity_vartime(const ref25_ge_p3 *p);

/* Map of 32 arbitrary bytes onto the curve (not into the prime-order subgroup). */
void ref25_ge_fromfe_frombytes_vartime(ref25_ge_p2 *r, const unsigned char *s);

/* Scalars modulo l = 2^252 + 27742317777372353535851937790883648493. Inputs may be any
 * 256-bit value; arithmetic results are canonical. */
void ref25_sc_0(unsigned char *s);
void ref25_sc_reduce32(unsigned char *s);
void ref25_sc_reduce(unsigned char *s);                  /* 64 bytes in, first 32 bytes out */
void ref25_sc_add(unsigned char *s, const unsigned char *a, const unsigned char *b);
void ref25_sc_sub(unsigned char *s, const unsigned char *a, const unsigned char *b);
void ref25_sc_mul(unsigned char *s, const unsigned char *a, const unsigned char *b);
void ref25_sc_muladd(unsigned char *s, const unsigned char *a, const unsigned char *b, const unsigned char *c);
void ref25_sc_mulsub(unsigned char *s, const unsigned char *a, const unsigned char *b, const unsigned char *c);
int ref25_sc_check(const unsigned char *s);              /* 0 when s < l, else -1 */
int ref25_sc_isnonzero(const unsigned char *s);

#ifdef __cplusplus
}
#endif
