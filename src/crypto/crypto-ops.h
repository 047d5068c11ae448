/* Ed25519 field, group and scalar arithmetic.
 *
 * Field elements: five 64-bit words whose meaning belongs to the backend the process
 * runs (curve_backend.h: 51-bit limbs, or four 64-bit words on x86-64), modulo
 * p = 2^255 - 19; canonical bytes only come from fe_tobytes, and points or field
 * elements never outlive the process. The identity (0, 1, 1, 0) reads the same in both.
 * Points: encoded as y (bits 0..254, little-endian) with the parity of x in bit 255.
 * Decoding refuses y >= p and x = 0 with the sign bit set, but does no subgroup check.
 *
 * Every multiplication requires scalars below 2^255 (last byte at most 127). Outputs come
 * first; they may alias inputs of the same type. Nothing here allocates; the only state
 * is the backend, chosen once on first use. */
#pragma once

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef uint64_t fe[5];

typedef struct { fe X, Y, Z; } ge_p2;             /* x = X/Z, y = Y/Z */
typedef struct { fe X, Y, Z, T; } ge_p3;          /* also x*y = T/Z */
typedef struct { fe X, Y, Z, T; } ge_p1p1;        /* x = X/Z, y = Y/T */
typedef struct { fe yplusx, yminusx, xy2d; } ge_affine_precomp;
typedef struct { fe YplusX, YminusX, Z, T2d; } ge_cached;
typedef ge_cached ge_dsm_table[8];                /* P, 3P, 5P, ..., 15P */

extern const ge_p3 ge_p3_identity;
/* The second generator of commitments, in this process's field layout. */
const ge_p3 *ge_p3_H_point(void);
#define ge_p3_H (*ge_p3_H_point())

uint64_t load_3(const unsigned char *in);
uint64_t load_4(const unsigned char *in);

/* Field. */
void fe_0(fe h);
void fe_1(fe h);
void fe_copy(fe h, const fe f);
void fe_add(fe h, const fe f, const fe g);
void fe_sub(fe h, const fe f, const fe g);
void fe_neg(fe h, const fe f);
void fe_mul(fe h, const fe f, const fe g);
void fe_sq(fe h, const fe f);
void fe_sq2(fe h, const fe f);
void fe_invert(fe out, const fe z);
void fe_divpowm1(fe r, const fe u, const fe v);    /* u * v^3 * (u * v^7)^((p-5)/8) */
void fe_cmov(fe f, const fe g, unsigned int b);    /* f = g when b is 1; b is 0 or 1 */
void fe_frombytes(fe h, const unsigned char *s);   /* low 255 bits, not reduced */
void fe_tobytes(unsigned char *s, const fe h);     /* canonical */
int fe_isnonzero(const fe f);
int fe_isnegative(const fe f);                     /* low bit of the canonical bytes */

/* Group. */
int ge_frombytes_vartime(ge_p3 *h, const unsigned char *s);   /* 0, or -1 when invalid */
void ge_tobytes(unsigned char *s, const ge_p2 *h);
void ge_p3_tobytes(unsigned char *s, const ge_p3 *h);
void ge_add(ge_p1p1 *r, const ge_p3 *p, const ge_cached *q);
void ge_sub(ge_p1p1 *r, const ge_p3 *p, const ge_cached *q);
void ge_madd(ge_p1p1 *r, const ge_p3 *p, const ge_affine_precomp *q);
void ge_msub(ge_p1p1 *r, const ge_p3 *p, const ge_affine_precomp *q);
void ge_p2_dbl(ge_p1p1 *r, const ge_p2 *p);
void ge_p3_dbl(ge_p1p1 *r, const ge_p3 *p);
void ge_p1p1_to_p2(ge_p2 *r, const ge_p1p1 *p);
void ge_p1p1_to_p3(ge_p3 *r, const ge_p1p1 *p);
void ge_p3_to_p2(ge_p2 *r, const ge_p3 *p);
void ge_p3_to_cached(ge_cached *r, const ge_p3 *p);
void ge_p2_0(ge_p2 *h);
void ge_p3_0(ge_p3 *h);
void ge_mul8(ge_p1p1 *r, const ge_p2 *t);

/* Constant time in the scalar. */
void ge_scalarmult_base(ge_p3 *h, const unsigned char *a);
void ge_scalarmult(ge_p2 *r, const unsigned char *a, const ge_p3 *A);
void ge_scalarmult_p3(ge_p3 *r, const unsigned char *a, const ge_p3 *A);

/* Variable time: public scalars only. */
void ge_dsm_precomp(ge_dsm_table r, const ge_p3 *s);
void ge_double_scalarmult_base_vartime(ge_p2 *r, const unsigned char *a, const ge_p3 *A, const unsigned char *b);
void ge_double_scalarmult_base_vartime_p3(ge_p3 *r, const unsigned char *a, const ge_p3 *A, const unsigned char *b);
void ge_double_scalarmult_precomp_vartime(ge_p2 *r, const unsigned char *a, const ge_p3 *A, const unsigned char *b,
                                          const ge_dsm_table Bi);
void ge_double_scalarmult_precomp_vartime2(ge_p2 *r, const unsigned char *a, const ge_dsm_table Ai,
                                           const unsigned char *b, const ge_dsm_table Bi);
void ge_double_scalarmult_precomp_vartime2_p3(ge_p3 *r, const unsigned char *a, const ge_dsm_table Ai,
                                              const unsigned char *b, const ge_dsm_table Bi);
void ge_triple_scalarmult_base_vartime(ge_p2 *r, const unsigned char *a, const unsigned char *b,
                                       const ge_dsm_table Bi, const unsigned char *c, const ge_dsm_table Ci);
void ge_triple_scalarmult_precomp_vartime(ge_p2 *r, const unsigned char *a, const ge_dsm_table Ai,
                                          const unsigned char *b, const ge_dsm_table Bi, const unsigned char *c,
                                          const ge_dsm_table Ci);
int ge_p3_is_point_at_infinity_vartime(const ge_p3 *p);

/* Map of 32 arbitrary bytes onto the curve (not into the prime-order subgroup). */
void ge_fromfe_frombytes_vartime(ge_p2 *r, const unsigned char *s);

/* Scalars modulo l = 2^252 + 27742317777372353535851937790883648493. Inputs may be any
 * 256-bit value; arithmetic results are canonical. */
void sc_0(unsigned char *s);
void sc_reduce32(unsigned char *s);
void sc_reduce(unsigned char *s);                  /* 64 bytes in, first 32 bytes out */
void sc_add(unsigned char *s, const unsigned char *a, const unsigned char *b);
void sc_sub(unsigned char *s, const unsigned char *a, const unsigned char *b);
void sc_mul(unsigned char *s, const unsigned char *a, const unsigned char *b);
void sc_muladd(unsigned char *s, const unsigned char *a, const unsigned char *b, const unsigned char *c);
void sc_mulsub(unsigned char *s, const unsigned char *a, const unsigned char *b, const unsigned char *c);
int sc_check(const unsigned char *s);              /* 0 when s < l, else -1 */
int sc_isnonzero(const unsigned char *s);

#ifdef __cplusplus
}
#endif
