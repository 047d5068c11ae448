/* Arithmetic modulo p = 2^255 - 19 for 64-bit x86 with BMI2 and ADX: a value is held
 * in words 0..3 of a fe as any 256-bit number congruent to it (word 4 is unused);
 * sums and products fold modulo 2^256 - 38 and canonical bytes come from a final
 * freeze. Multiplication runs MULX with the two ADCX/ADOX carry chains. Callers check
 * the processor first. Nothing branches on or indexes by the value; every function is
 * static, and h may alias f or g. */
#pragma once

#include <stdint.h>
#include <string.h>

#define F_WORDS 4
#include "crypto/field_words.h"

F_INLINE void f_carry(fe h) { (void)h; }

/* Pieces of the additions, on four result registers named r0..r3 (and d0..d3 for a
 * difference beside a sum) that come in holding f, a mask register and g's words
 * g0..g3 in registers or memory: every word is an operand, so the compiler passes
 * values between operations without a store and a reload. */
/* w += g; a carry out of 2^256 adds 38 to the low word (and only there). */
#define F_ASM_ADD_G(w0, w1, w2, w3, m) \
  "addq %[g0], %[" #w0 "]\n\t"         \
  "adcq %[g1], %[" #w1 "]\n\t"         \
  "adcq %[g2], %[" #w2 "]\n\t"         \
  "adcq %[g3], %[" #w3 "]\n\t"         \
  "sbbq %[" #m "], %[" #m "]\n\t"      \
  "andq $38, %[" #m "]\n\t"            \
  "addq %[" #m "], %[" #w0 "]\n\t"
/* w -= g; a borrow out of 2^256 takes 38 off, through all four words. */
#define F_ASM_SUB_G(w0, w1, w2, w3, m) \
  "subq %[g0], %[" #w0 "]\n\t"         \
  "sbbq %[g1], %[" #w1 "]\n\t"         \
  "sbbq %[g2], %[" #w2 "]\n\t"         \
  "sbbq %[g3], %[" #w3 "]\n\t"         \
  "sbbq %[" #m "], %[" #m "]\n\t"      \
  "andq $38, %[" #m "]\n\t"            \
  "subq %[" #m "], %[" #w0 "]\n\t"     \
  "sbbq $0, %[" #w1 "]\n\t"            \
  "sbbq $0, %[" #w2 "]\n\t"            \
  "sbbq $0, %[" #w3 "]\n\t"
/* Early clobbers: a result register must not share one with any of g's words. */
#define F_ASM_WORDS_OUT [r0] "+&r"(r0), [r1] "+&r"(r1), [r2] "+&r"(r2), [r3] "+&r"(r3), [m] "=&r"(m)
#define F_ASM_G_IN [g0] "rm"(g[0]), [g1] "rm"(g[1]), [g2] "rm"(g[2]), [g3] "rm"(g[3])

F_INLINE void f_store4(fe h, uint64_t r0, uint64_t r1, uint64_t r2, uint64_t r3)
{
  h[0] = r0;
  h[1] = r1;
  h[2] = r2;
  h[3] = r3;
}

// h = f + g mod 2^256 - 38. The second fold cannot carry: after a first carry the
// low limbs are small.
F_INLINE void f_add(fe h, const fe f, const fe g)
{
  uint64_t r0 = f[0], r1 = f[1], r2 = f[2], r3 = f[3], m;
  __asm__(F_ASM_ADD_G(r0, r1, r2, r3, m)
          "adcq $0, %[r1]\n\t"
          "adcq $0, %[r2]\n\t"
          "adcq $0, %[r3]\n\t"
          "sbbq %[m], %[m]\n\t"
          "andq $38, %[m]\n\t"
          "addq %[m], %[r0]\n\t"
          : F_ASM_WORDS_OUT
          : F_ASM_G_IN
          : "cc");
  f_store4(h, r0, r1, r2, r3);
}

// h = f - g mod 2^256 - 38; a borrow out of 2^256 takes 38 off again.
F_INLINE void f_sub(fe h, const fe f, const fe g)
{
  uint64_t r0 = f[0], r1 = f[1], r2 = f[2], r3 = f[3], m;
  __asm__(F_ASM_SUB_G(r0, r1, r2, r3, m)
          "sbbq %[m], %[m]\n\t"
          "andq $38, %[m]\n\t"
          "subq %[m], %[r0]\n\t"
          : F_ASM_WORDS_OUT
          : F_ASM_G_IN
          : "cc");
  f_store4(h, r0, r1, r2, r3);
}

/* h = f + g for f and g below 2^255 + 2^11, as every product, square and 255-bit
 * decode is: a carry out of 2^256 leaves less than 2^12 behind, so adding 38 back to
 * the low word cannot carry again. */
F_INLINE void f_add_reduced(fe h, const fe f, const fe g)
{
  uint64_t r0 = f[0], r1 = f[1], r2 = f[2], r3 = f[3], m;
  __asm__(F_ASM_ADD_G(r0, r1, r2, r3, m)
          : F_ASM_WORDS_OUT
          : F_ASM_G_IN
          : "cc");
  f_store4(h, r0, r1, r2, r3);
}

/* s = f + g and d = f - g together, for f and g below 2^255 + 2^11: the sum as in
 * f_add_reduced, and a borrow from the difference leaves at least 2^255 - 2^11, from
 * which 38 comes off without a second borrow. */
F_INLINE void f_addsub_reduced(fe s, fe d, const fe f, const fe g)
{
  uint64_t r0 = f[0], r1 = f[1], r2 = f[2], r3 = f[3], m;
  uint64_t d0 = r0, d1 = r1, d2 = r2, d3 = r3;
  __asm__(F_ASM_ADD_G(r0, r1, r2, r3, m)
          F_ASM_SUB_G(d0, d1, d2, d3, m)
          : F_ASM_WORDS_OUT, [d0] "+&r"(d0), [d1] "+&r"(d1), [d2] "+&r"(d2), [d3] "+&r"(d3)
          : F_ASM_G_IN
          : "cc");
  f_store4(s, r0, r1, r2, r3);
  f_store4(d, d0, d1, d2, d3);
}

/* Brings any four-word value below 2^255 + 19, the bound f_add_reduced asks for (a fe or a
   bare four-word array: only words 0..3 are read). */
F_INLINE void f_fold_top(uint64_t h[4])
{
  f_u128 c = (f_u128)h[0] + 19 * (h[3] >> 63);
  h[3] &= ~((uint64_t)1 << 63);
  h[0] = (uint64_t)c;
  for (int i = 1; i < 4; ++i) {
    c = (f_u128)h[i] + (uint64_t)(c >> 64);
    h[i] = (uint64_t)c;
  }
}

F_INLINE void f_neg(fe h, const fe f)
{
  fe z;
  f_0(z);
  f_sub(h, z, f);
}

// Clang with the address sanitizer finds no register for a memory operand naming f's words
// beside the twelve the product holds, so there the product says it reads memory instead.
#if defined(__clang__)
#define F_MUL_READS_F_WORDS
#define F_MUL_READS_MEMORY , "memory"
#else
#define F_MUL_READS_F_WORDS , "m"(*(const uint64_t(*)[4])f)
#define F_MUL_READS_MEMORY
#endif

// h = f * g mod p, below 2^255 + 2^11: a 4x4 schoolbook product, row by row with the
// CF chain taking the low halves and the OF chain the high halves, then a fold of the
// upper four limbs by 38 and of the bits from 255 up by 19, one carry chain each. g's
// words come in registers (b0..b3), each free once its row has begun: they keep the
// finished low limbs and leave with the result, so no limb goes through memory.
F_INLINE void f_mul(fe h, const fe f, const fe g)
{
  uint64_t b0 = g[0], b1 = g[1], b2 = g[2], b3 = g[3];
  __asm__(
      // row 0: t0 in b0, t1..t4 in r9..r12
      "movq %[b0], %%rdx\n\t"
      "mulxq 0(%[f]), %[b0], %%r9\n\t"
      "mulxq 8(%[f]), %%rax, %%r10\n\t"
      "addq %%rax, %%r9\n\t"
      "mulxq 16(%[f]), %%rax, %%r11\n\t"
      "adcq %%rax, %%r10\n\t"
      "mulxq 24(%[f]), %%rax, %%r12\n\t"
      "adcq %%rax, %%r11\n\t"
      "adcq $0, %%r12\n\t"
      // row 1: adds into r9..r13; t1 to b1
      "movq %[b1], %%rdx\n\t"
      "xorl %%r13d, %%r13d\n\t"
      "mulxq 0(%[f]), %%rax, %%rcx\n\t"
      "adcxq %%rax, %%r9\n\t"
      "adoxq %%rcx, %%r10\n\t"
      "mulxq 8(%[f]), %%rax, %%rcx\n\t"
      "adcxq %%rax, %%r10\n\t"
      "adoxq %%rcx, %%r11\n\t"
      "mulxq 16(%[f]), %%rax, %%rcx\n\t"
      "adcxq %%rax, %%r11\n\t"
      "adoxq %%rcx, %%r12\n\t"
      "mulxq 24(%[f]), %%rax, %%rcx\n\t"
      "adcxq %%rax, %%r12\n\t"
      "adoxq %%rcx, %%r13\n\t"
      "adcq $0, %%r13\n\t"
      "movq %%r9, %[b1]\n\t"
      // row 2: adds into r10..r13, r9; t2 to b2
      "movq %[b2], %%rdx\n\t"
      "xorl %%r9d, %%r9d\n\t"
      "mulxq 0(%[f]), %%rax, %%rcx\n\t"
      "adcxq %%rax, %%r10\n\t"
      "adoxq %%rcx, %%r11\n\t"
      "mulxq 8(%[f]), %%rax, %%rcx\n\t"
      "adcxq %%rax, %%r11\n\t"
      "adoxq %%rcx, %%r12\n\t"
      "mulxq 16(%[f]), %%rax, %%rcx\n\t"
      "adcxq %%rax, %%r12\n\t"
      "adoxq %%rcx, %%r13\n\t"
      "mulxq 24(%[f]), %%rax, %%rcx\n\t"
      "adcxq %%rax, %%r13\n\t"
      "adoxq %%rcx, %%r9\n\t"
      "adcq $0, %%r9\n\t"
      "movq %%r10, %[b2]\n\t"
      // row 3: adds into r11..r13, r9, r10
      "movq %[b3], %%rdx\n\t"
      "xorl %%r10d, %%r10d\n\t"
      "mulxq 0(%[f]), %%rax, %%rcx\n\t"
      "adcxq %%rax, %%r11\n\t"
      "adoxq %%rcx, %%r12\n\t"
      "mulxq 8(%[f]), %%rax, %%rcx\n\t"
      "adcxq %%rax, %%r12\n\t"
      "adoxq %%rcx, %%r13\n\t"
      "mulxq 16(%[f]), %%rax, %%rcx\n\t"
      "adcxq %%rax, %%r13\n\t"
      "adoxq %%rcx, %%r9\n\t"
      "mulxq 24(%[f]), %%rax, %%rcx\n\t"
      "adcxq %%rax, %%r9\n\t"
      "adoxq %%rcx, %%r10\n\t"
      "adcq $0, %%r10\n\t"
      // t3..t7 = r11, r12, r13, r9, r10; fold t0..t3 + 38 * t4..t7 into rax, rcx, r12,
      // r13, with b3 (read) as the zero
      "movl $38, %%edx\n\t"
      "xorl %k[b3], %k[b3]\n\t"
      "mulxq %%r12, %%rax, %%r12\n\t"
      "adcxq %[b0], %%rax\n\t"
      "mulxq %%r13, %%rcx, %%r13\n\t"
      "adoxq %%r12, %%rcx\n\t"
      "adcxq %[b1], %%rcx\n\t"
      "mulxq %%r9, %%r12, %%r9\n\t"
      "adoxq %%r13, %%r12\n\t"
      "adcxq %[b2], %%r12\n\t"
      "mulxq %%r10, %%r13, %%r10\n\t"
      "adoxq %%r9, %%r13\n\t"
      "adcxq %%r11, %%r13\n\t"
      "adoxq %[b3], %%r10\n\t"
      "adcxq %[b3], %%r10\n\t"
      // the bits from 255 up, (2 w + bit 255) with the fifth word w <= 39, times 19 go
      // back into a value whose top bit is clear: the carry stays inside four words
      "btrq $63, %%r13\n\t"
      "adcq %%r10, %%r10\n\t"
      "leaq (%%r10,%%r10,8), %%rdx\n\t"
      "leaq (%%r10,%%rdx,2), %%r10\n\t"
      "addq %%r10, %%rax\n\t"
      "adcq %[b3], %%rcx\n\t"
      "adcq %[b3], %%r12\n\t"
      "adcq %[b3], %%r13\n\t"
      "movq %%rax, %[b0]\n\t"
      "movq %%rcx, %[b1]\n\t"
      "movq %%r12, %[b2]\n\t"
      "movq %%r13, %[b3]\n\t"
      : [b0] "+r"(b0), [b1] "+r"(b1), [b2] "+r"(b2), [b3] "+r"(b3)
      : [f] "r"(f) F_MUL_READS_F_WORDS
      : "rax", "rcx", "rdx", "r9", "r10", "r11", "r12", "r13", "cc" F_MUL_READS_MEMORY);
  f_store4(h, b0, b1, b2, b3);
}

/* Squaring on the four words in a0..a3 (replaced by the result, below 2^255 + 2^11):
 * six cross products, doubled, plus the four squares, then the fold of f_mul. The
 * words stay in registers, so a run of squarings never waits on memory. */
#define F_ASM_SQ_WORDS                                                                  \
  "movq %[a0], %%rdx\n\t"                                                               \
  "mulxq %[a1], %%r8, %%r9\n\t"                                                         \
  "mulxq %[a2], %%rax, %%r10\n\t"                                                       \
  "addq %%rax, %%r9\n\t"                                                                \
  "mulxq %[a3], %%rax, %%r11\n\t"                                                       \
  "adcq %%rax, %%r10\n\t"                                                               \
  "adcq $0, %%r11\n\t"                                                                  \
  "movq %[a1], %%rdx\n\t"                                                               \
  "xorl %%r13d, %%r13d\n\t"                                                             \
  "xorl %%r12d, %%r12d\n\t"                                                             \
  "mulxq %[a2], %%rax, %%rcx\n\t"                                                       \
  "adcxq %%rax, %%r10\n\t"                                                              \
  "adoxq %%rcx, %%r11\n\t"                                                              \
  "mulxq %[a3], %%rax, %%rcx\n\t"                                                       \
  "adcxq %%rax, %%r11\n\t"                                                              \
  "adoxq %%rcx, %%r12\n\t"                                                              \
  "adcxq %%r13, %%r12\n\t"                                                              \
  "movq %[a2], %%rdx\n\t"                                                               \
  "mulxq %[a3], %%rax, %%r14\n\t"                                                       \
  "addq %%rax, %%r12\n\t"                                                               \
  "adcq $0, %%r14\n\t"                                                                  \
  /* cross sum t1..t6 = r8..r12, r14 and t7 = r13 = 0: the CF chain doubles it while */ \
  /* the OF chain adds the squares of the diagonal; t0 takes a0's register */           \
  "xorl %%eax, %%eax\n\t"                                                               \
  "movq %[a0], %%rdx\n\t"                                                               \
  "mulxq %%rdx, %[a0], %%rcx\n\t"                                                       \
  "adcxq %%r8, %%r8\n\t"                                                                \
  "adoxq %%rcx, %%r8\n\t"                                                               \
  "movq %[a1], %%rdx\n\t"                                                               \
  "mulxq %%rdx, %%rax, %%rcx\n\t"                                                       \
  "adcxq %%r9, %%r9\n\t"                                                                \
  "adoxq %%rax, %%r9\n\t"                                                               \
  "adcxq %%r10, %%r10\n\t"                                                              \
  "adoxq %%rcx, %%r10\n\t"                                                              \
  "movq %[a2], %%rdx\n\t"                                                               \
  "mulxq %%rdx, %%rax, %%rcx\n\t"                                                       \
  "adcxq %%r11, %%r11\n\t"                                                              \
  "adoxq %%rax, %%r11\n\t"                                                              \
  "adcxq %%r12, %%r12\n\t"                                                              \
  "adoxq %%rcx, %%r12\n\t"                                                              \
  "movq %[a3], %%rdx\n\t"                                                               \
  "mulxq %%rdx, %%rax, %%rcx\n\t"                                                       \
  "adcxq %%r14, %%r14\n\t"                                                              \
  "adoxq %%rax, %%r14\n\t"                                                              \
  "adcxq %%r13, %%r13\n\t"                                                              \
  "adoxq %%rcx, %%r13\n\t"                                                              \
  /* t0 = a0, t1..t7 = r8, r9, r10, r11, r12, r14, r13; a1 is free for the zero */      \
  "movl $38, %%edx\n\t"                                                                 \
  "xorl %k[a1], %k[a1]\n\t"                                                             \
  "mulxq %%r11, %%rax, %%r11\n\t"                                                       \
  "adcxq %[a0], %%rax\n\t"                                                              \
  "mulxq %%r12, %%rcx, %%r12\n\t"                                                       \
  "adoxq %%r11, %%rcx\n\t"                                                              \
  "adcxq %%r8, %%rcx\n\t"                                                               \
  "mulxq %%r14, %%r8, %%r14\n\t"                                                        \
  "adoxq %%r12, %%r8\n\t"                                                               \
  "adcxq %%r9, %%r8\n\t"                                                                \
  "mulxq %%r13, %%r9, %%r13\n\t"                                                        \
  "adoxq %%r14, %%r9\n\t"                                                               \
  "adcxq %%r10, %%r9\n\t"                                                               \
  "adoxq %[a1], %%r13\n\t"                                                              \
  "adcxq %[a1], %%r13\n\t"                                                              \
  "btrq $63, %%r9\n\t"                                                                  \
  "adcq %%r13, %%r13\n\t"                                                               \
  "leaq (%%r13,%%r13,8), %%rdx\n\t"                                                     \
  "leaq (%%r13,%%rdx,2), %%r13\n\t"                                                     \
  "addq %%r13, %%rax\n\t"                                                               \
  "adcq %[a1], %%rcx\n\t"                                                               \
  "adcq %[a1], %%r8\n\t"                                                                \
  "adcq %[a1], %%r9\n\t"                                                                \
  "movq %%rax, %[a0]\n\t"                                                               \
  "movq %%rcx, %[a1]\n\t"                                                               \
  "movq %%r8, %[a2]\n\t"                                                                \
  "movq %%r9, %[a3]\n\t"
#define F_ASM_SQ_OPERANDS [a0] "+r"(a0), [a1] "+r"(a1), [a2] "+r"(a2), [a3] "+r"(a3)
#define F_ASM_SQ_CLOBBERS "rax", "rcx", "rdx", "r8", "r9", "r10", "r11", "r12", "r13", "r14", "cc"

// h = f^2.
F_INLINE void f_sq(fe h, const fe f)
{
  uint64_t a0 = f[0], a1 = f[1], a2 = f[2], a3 = f[3];
  __asm__(F_ASM_SQ_WORDS : F_ASM_SQ_OPERANDS : : F_ASM_SQ_CLOBBERS);
  f_store4(h, a0, a1, a2, a3);
}

// h = f^(2^n), the words kept in registers from one squaring to the next.
F_INLINE void f_sq_n(fe h, const fe f, int n)
{
  uint64_t a0 = f[0], a1 = f[1], a2 = f[2], a3 = f[3];
  for (int i = 0; i < n; ++i)
    __asm__(F_ASM_SQ_WORDS : F_ASM_SQ_OPERANDS : : F_ASM_SQ_CLOBBERS);
  f_store4(h, a0, a1, a2, a3);
}

/* The 256-bit number of the bytes (2^255 is congruent to 19, so no fold is needed). */
F_INLINE void f_frombytes_full(fe h, const unsigned char *s)
{
  h[0] = f_load64(s);
  h[1] = f_load64(s + 8);
  h[2] = f_load64(s + 16);
  h[3] = f_load64(s + 24);
  h[4] = 0;
}

/* Low 255 bits of the bytes. */
F_INLINE void f_frombytes(fe h, const unsigned char *s)
{
  f_frombytes_full(h, s);
  h[3] &= ~((uint64_t)1 << 63);
}

/* The canonical value, below p. */
F_INLINE void f_freeze(uint64_t t[4], const fe f)
{
  /* fold bit 255 twice: w < 2^255 + 38 afterwards */
  uint64_t w[4] = {f[0], f[1], f[2], f[3]};
  f_fold_top(w);
  f_fold_top(w);
  /* w < 2^255 + 19 < 2p: subtract p when w + 19 reaches 2^255 */
  f_u128 c = (f_u128)w[0] + 19;
  uint64_t s[4];
  s[0] = (uint64_t)c;
  for (int i = 1; i < 4; ++i) {
    c = (f_u128)w[i] + (uint64_t)(c >> 64);
    s[i] = (uint64_t)c;
  }
  const uint64_t ge = -(s[3] >> 63);
  s[3] &= ~((uint64_t)1 << 63);
  for (int i = 0; i < 4; ++i)
    t[i] = (s[i] & ge) | (w[i] & ~ge);
}

F_INLINE void f_tobytes(unsigned char *s, const fe f)
{
  uint64_t t[4];
  f_freeze(t, f);
  for (int i = 0; i < 4; ++i)
    for (int k = 0; k < 8; ++k)
      s[8 * i + k] = (unsigned char)(t[i] >> (8 * k));
}
