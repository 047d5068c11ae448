// Scanning arithmetic on edwards25519 for 64-bit x86; contract in ed25519_x64.h.
//
// Field elements are four 64-bit limbs holding any value below 2^256 that is congruent
// to the element modulo p = 2^255 - 19; products and sums are folded modulo
// 2^256 - 38 only, and canonical bytes come from a final freeze. Multiplication uses
// MULX with the two independent ADCX/ADOX carry chains, so this unit needs BMI2 and
// ADX; callers check for them at run time (crypto::ed25519_x64_supported).
#include "crypto/ed25519_x64.h"

#include <cpuid.h>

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

FP_INLINE void fe_0(fe& h) { h = fe{{0, 0, 0, 0}}; }
FP_INLINE void fe_1(fe& h) { h = fe{{1, 0, 0, 0}}; }

// h = f + g mod 2^256 - 38. The second fold cannot carry: after a first carry the
// low limbs are small.
FP_INLINE void fe_add(fe& h, const fe& f, const fe& g)
{
  u64 r0, r1, r2, r3, m;
  __asm__("movq 0(%[f]), %[r0]\n\t"
          "movq 8(%[f]), %[r1]\n\t"
          "movq 16(%[f]), %[r2]\n\t"
          "movq 24(%[f]), %[r3]\n\t"
          "addq 0(%[g]), %[r0]\n\t"
          "adcq 8(%[g]), %[r1]\n\t"
          "adcq 16(%[g]), %[r2]\n\t"
          "adcq 24(%[g]), %[r3]\n\t"
          "sbbq %[m], %[m]\n\t"
          "andq $38, %[m]\n\t"
          "addq %[m], %[r0]\n\t"
          "adcq $0, %[r1]\n\t"
          "adcq $0, %[r2]\n\t"
          "adcq $0, %[r3]\n\t"
          "sbbq %[m], %[m]\n\t"
          "andq $38, %[m]\n\t"
          "addq %[m], %[r0]\n\t"
          : [r0] "=&r"(r0), [r1] "=&r"(r1), [r2] "=&r"(r2), [r3] "=&r"(r3), [m] "=&r"(m)
          : [f] "r"(f.v), [g] "r"(g.v), "m"(f), "m"(g)
          : "cc");
  h.v[0] = r0;
  h.v[1] = r1;
  h.v[2] = r2;
  h.v[3] = r3;
}

// h = f - g mod 2^256 - 38; a borrow out of 2^256 takes 38 off again.
FP_INLINE void fe_sub(fe& h, const fe& f, const fe& g)
{
  u64 r0, r1, r2, r3, m;
  __asm__("movq 0(%[f]), %[r0]\n\t"
          "movq 8(%[f]), %[r1]\n\t"
          "movq 16(%[f]), %[r2]\n\t"
          "movq 24(%[f]), %[r3]\n\t"
          "subq 0(%[g]), %[r0]\n\t"
          "sbbq 8(%[g]), %[r1]\n\t"
          "sbbq 16(%[g]), %[r2]\n\t"
          "sbbq 24(%[g]), %[r3]\n\t"
          "sbbq %[m], %[m]\n\t"
          "andq $38, %[m]\n\t"
          "subq %[m], %[r0]\n\t"
          "sbbq $0, %[r1]\n\t"
          "sbbq $0, %[r2]\n\t"
          "sbbq $0, %[r3]\n\t"
          "sbbq %[m], %[m]\n\t"
          "andq $38, %[m]\n\t"
          "subq %[m], %[r0]\n\t"
          : [r0] "=&r"(r0), [r1] "=&r"(r1), [r2] "=&r"(r2), [r3] "=&r"(r3), [m] "=&r"(m)
          : [f] "r"(f.v), [g] "r"(g.v), "m"(f), "m"(g)
          : "cc");
  h.v[0] = r0;
  h.v[1] = r1;
  h.v[2] = r2;
  h.v[3] = r3;
}

FP_INLINE void fe_neg(fe& h, const fe& f)
{
  fe z;
  fe_0(z);
  fe_sub(h, z, f);
}

// h = f * g mod 2^256 - 38: a 4x4 schoolbook product, row by row with the CF chain
// taking the low halves and the OF chain the high halves, then a fold of the upper
// four limbs by 38.
FP_INLINE void fe_mul(fe& h, const fe& f, const fe& g)
{
  u64 t[3];
  __asm__(
      // row 0: t0..t4 in t[0], r9, r10, r11, r12
      "movq 0(%[g]), %%rdx\n\t"
      "mulxq 0(%[f]), %%r8, %%r9\n\t"
      "mulxq 8(%[f]), %%rax, %%r10\n\t"
      "addq %%rax, %%r9\n\t"
      "mulxq 16(%[f]), %%rax, %%r11\n\t"
      "adcq %%rax, %%r10\n\t"
      "mulxq 24(%[f]), %%rax, %%r12\n\t"
      "adcq %%rax, %%r11\n\t"
      "adcq $0, %%r12\n\t"
      "movq %%r8, %[t0]\n\t"
      // row 1: adds into r9..r13
      "movq 8(%[g]), %%rdx\n\t"
      "xorl %%r13d, %%r13d\n\t"
      "xorl %%r8d, %%r8d\n\t"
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
      "adcxq %%r8, %%r13\n\t"
      "movq %%r9, %[t1]\n\t"
      // row 2: adds into r10..r13, r9
      "movq 16(%[g]), %%rdx\n\t"
      "xorl %%r9d, %%r9d\n\t"
      "xorl %%r8d, %%r8d\n\t"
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
      "adcxq %%r8, %%r9\n\t"
      "movq %%r10, %[t2]\n\t"
      // row 3: adds into r11..r13, r9, r10
      "movq 24(%[g]), %%rdx\n\t"
      "xorl %%r10d, %%r10d\n\t"
      "xorl %%r8d, %%r8d\n\t"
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
      "adcxq %%r8, %%r10\n\t"
      // t3..t7 = r11, r12, r13, r9, r10; fold t0..t3 + 38 * t4..t7 into rax, rcx, r12, r13
      "movl $38, %%edx\n\t"
      "xorl %%r8d, %%r8d\n\t"
      "mulxq %%r12, %%rax, %%r12\n\t"
      "adcxq %[t0], %%rax\n\t"
      "mulxq %%r13, %%rcx, %%r13\n\t"
      "adoxq %%r12, %%rcx\n\t"
      "adcxq %[t1], %%rcx\n\t"
      "mulxq %%r9, %%r12, %%r9\n\t"
      "adoxq %%r13, %%r12\n\t"
      "adcxq %[t2], %%r12\n\t"
      "mulxq %%r10, %%r13, %%r10\n\t"
      "adoxq %%r9, %%r13\n\t"
      "adcxq %%r11, %%r13\n\t"
      "adoxq %%r8, %%r10\n\t"
      "adcxq %%r8, %%r10\n\t"
      // the carry limb (at most 39) folds once more
      "imulq $38, %%r10, %%r10\n\t"
      "addq %%r10, %%rax\n\t"
      "adcq %%r8, %%rcx\n\t"
      "adcq %%r8, %%r12\n\t"
      "adcq %%r8, %%r13\n\t"
      "sbbq %%r10, %%r10\n\t"
      "andq $38, %%r10\n\t"
      "addq %%r10, %%rax\n\t"
      // f and g are fully read: h may be either of them
      "movq %%rax, 0(%[h])\n\t"
      "movq %%rcx, 8(%[h])\n\t"
      "movq %%r12, 16(%[h])\n\t"
      "movq %%r13, 24(%[h])\n\t"
      : [t0] "=m"(t[0]), [t1] "=m"(t[1]), [t2] "=m"(t[2]), "=m"(h)
      : [f] "r"(f.v), [g] "r"(g.v), [h] "r"(h.v), "m"(f), "m"(g)
      : "rax", "rcx", "rdx", "r8", "r9", "r10", "r11", "r12", "r13", "cc");
}

// h = f^2: six cross products, doubled, plus the four squares, then the same fold.
FP_INLINE void fe_sq(fe& h, const fe& f)
{
  u64 t0;
  __asm__(
      "movq 0(%[f]), %%rdx\n\t"
      "mulxq 8(%[f]), %%r8, %%r9\n\t"
      "mulxq 16(%[f]), %%rax, %%r10\n\t"
      "addq %%rax, %%r9\n\t"
      "mulxq 24(%[f]), %%rax, %%r11\n\t"
      "adcq %%rax, %%r10\n\t"
      "adcq $0, %%r11\n\t"
      "movq 8(%[f]), %%rdx\n\t"
      "xorl %%r13d, %%r13d\n\t"
      "xorl %%r12d, %%r12d\n\t"
      "mulxq 16(%[f]), %%rax, %%rcx\n\t"
      "adcxq %%rax, %%r10\n\t"
      "adoxq %%rcx, %%r11\n\t"
      "mulxq 24(%[f]), %%rax, %%rcx\n\t"
      "adcxq %%rax, %%r11\n\t"
      "adoxq %%rcx, %%r12\n\t"
      "adcxq %%r13, %%r12\n\t"
      "movq 16(%[f]), %%rdx\n\t"
      "mulxq 24(%[f]), %%rax, %%r14\n\t"
      "addq %%rax, %%r12\n\t"
      "adcq $0, %%r14\n\t"
      // cross sum t1..t6 = r8..r12, r14 and t7 = r13 = 0: the CF chain doubles it
      // while the OF chain adds the squares of the diagonal (MULX leaves both alone)
      "xorl %%r15d, %%r15d\n\t"
      "movq 0(%[f]), %%rdx\n\t"
      "mulxq %%rdx, %%rax, %%rcx\n\t"
      "movq %%rax, %[t0]\n\t"
      "adcxq %%r8, %%r8\n\t"
      "adoxq %%rcx, %%r8\n\t"
      "movq 8(%[f]), %%rdx\n\t"
      "mulxq %%rdx, %%rax, %%rcx\n\t"
      "adcxq %%r9, %%r9\n\t"
      "adoxq %%rax, %%r9\n\t"
      "adcxq %%r10, %%r10\n\t"
      "adoxq %%rcx, %%r10\n\t"
      "movq 16(%[f]), %%rdx\n\t"
      "mulxq %%rdx, %%rax, %%rcx\n\t"
      "adcxq %%r11, %%r11\n\t"
      "adoxq %%rax, %%r11\n\t"
      "adcxq %%r12, %%r12\n\t"
      "adoxq %%rcx, %%r12\n\t"
      "movq 24(%[f]), %%rdx\n\t"
      "mulxq %%rdx, %%rax, %%rcx\n\t"
      "adcxq %%r14, %%r14\n\t"
      "adoxq %%rax, %%r14\n\t"
      "adcxq %%r13, %%r13\n\t"
      "adoxq %%rcx, %%r13\n\t"
      // t0 in memory, t1..t7 = r8, r9, r10, r11, r12, r14, r13
      "movl $38, %%edx\n\t"
      "xorl %%r15d, %%r15d\n\t"
      "mulxq %%r11, %%rax, %%r11\n\t"
      "adcxq %[t0], %%rax\n\t"
      "mulxq %%r12, %%rcx, %%r12\n\t"
      "adoxq %%r11, %%rcx\n\t"
      "adcxq %%r8, %%rcx\n\t"
      "mulxq %%r14, %%r8, %%r14\n\t"
      "adoxq %%r12, %%r8\n\t"
      "adcxq %%r9, %%r8\n\t"
      "mulxq %%r13, %%r9, %%r13\n\t"
      "adoxq %%r14, %%r9\n\t"
      "adcxq %%r10, %%r9\n\t"
      "adoxq %%r15, %%r13\n\t"
      "adcxq %%r15, %%r13\n\t"
      "imulq $38, %%r13, %%r13\n\t"
      "addq %%r13, %%rax\n\t"
      "adcq %%r15, %%rcx\n\t"
      "adcq %%r15, %%r8\n\t"
      "adcq %%r15, %%r9\n\t"
      "sbbq %%r13, %%r13\n\t"
      "andq $38, %%r13\n\t"
      "addq %%r13, %%rax\n\t"
      "movq %%rax, 0(%[h])\n\t"
      "movq %%rcx, 8(%[h])\n\t"
      "movq %%r8, 16(%[h])\n\t"
      "movq %%r9, 24(%[h])\n\t"
      : [t0] "=m"(t0), "=m"(h)
      : [f] "r"(f.v), [h] "r"(h.v), "m"(f)
      : "rax", "rcx", "rdx", "r8", "r9", "r10", "r11", "r12", "r13", "r14", "r15", "cc");
}

void fe_sq_n(fe& h, const fe& f, int n)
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

// The canonical value (below p), in constant time.
void fe_freeze(u64 t[4], const fe& f)
{
  // Fold bit 255: t < 2^255 + 38 afterwards (two rounds cover the carry).
  u64 w[4] = {f.v[0], f.v[1], f.v[2], f.v[3]};
  for (int round = 0; round < 2; ++round)
  {
    u128 c = static_cast<u128>(w[0]) + 19 * (w[3] >> 63);
    w[3] &= ~(u64(1) << 63);
    w[0] = static_cast<u64>(c);
    for (int i = 1; i < 4; ++i)
    {
      c = static_cast<u128>(w[i]) + static_cast<u64>(c >> 64);
      w[i] = static_cast<u64>(c);
    }
  }
  // Now w < 2^255 + 19 < 2p: subtract p when w + 19 reaches 2^255.
  u128 c = static_cast<u128>(w[0]) + 19;
  u64 s[4];
  s[0] = static_cast<u64>(c);
  for (int i = 1; i < 4; ++i)
  {
    c = static_cast<u128>(w[i]) + static_cast<u64>(c >> 64);
    s[i] = static_cast<u64>(c);
  }
  const u64 ge = -(s[3] >> 63);  // all ones when w >= p
  s[3] &= ~(u64(1) << 63);
  for (int i = 0; i < 4; ++i)
    t[i] = (s[i] & ge) | (w[i] & ~ge);
}

void fe_tobytes(unsigned char* s, const fe& f)
{
  u64 t[4];
  fe_freeze(t, f);
  for (int i = 0; i < 4; ++i)
    for (int k = 0; k < 8; ++k)
      s[8 * i + k] = static_cast<unsigned char>(t[i] >> (8 * k));
}

inline u64 load64(const unsigned char* s)
{
  u64 r = 0;
  for (int k = 7; k >= 0; --k)
    r = (r << 8) | s[k];
  return r;
}

// Low 255 bits of the 32 bytes.
inline void fe_frombytes(fe& h, const unsigned char* s)
{
  h.v[0] = load64(s);
  h.v[1] = load64(s + 8);
  h.v[2] = load64(s + 16);
  h.v[3] = load64(s + 24) & ~(u64(1) << 63);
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

FP_INLINE void fe_cmov(fe& h, const fe& g, u64 mask)
{
  for (int i = 0; i < 4; ++i)
    h.v[i] ^= (h.v[i] ^ g.v[i]) & mask;
}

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
FP_INLINE void dbl(p1p1& r, const p2& p)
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
  fe_sub(r.t, c, r.z);
}

FP_INLINE void add_pniels(p1p1& r, const p3& p, const pniels& q)
{
  fe a, b, c, d, s;
  fe_sub(s, p.y, p.x);
  fe_mul(a, s, q.ym);
  fe_add(s, p.y, p.x);
  fe_mul(b, s, q.yp);
  fe_mul(c, p.t, q.t2d);
  fe_mul(d, p.z, q.z2);
  fe_sub(r.x, b, a);
  fe_add(r.y, b, a);
  fe_add(r.z, d, c);
  fe_sub(r.t, d, c);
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

// Entry |b| of tab (the neutral addend for 0 or for |b| > 8), negated for b < 0.
// Every entry is read; the selection runs over flat words so that it vectorises.
void choose_tp(pniels& r, const pniels tab[8], signed char b)
{
  static_assert(sizeof(pniels) == 16 * sizeof(u64), "pniels is four packed field elements");
  u64 u, neg;
  digit_split(u, neg, b);
  alignas(32) u64 acc[16] = {1, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0};
  for (int j = 0; j < 8; ++j)
  {
    const u64 m = ct_eq(u, static_cast<u64>(j + 1));
    u64 e[16];
    std::memcpy(e, &tab[j], sizeof(e));
    for (int k = 0; k < 16; ++k)
      acc[k] ^= (acc[k] ^ e[k]) & m;
  }
  for (int k = 0; k < 4; ++k)
  {
    const u64 x = (acc[k] ^ acc[4 + k]) & neg;
    acc[k] ^= x;
    acc[4 + k] ^= x;
  }
  std::memcpy(&r, acc, sizeof(acc));
  fe t;
  fe_neg(t, r.t2d);
  fe_cmov(r.t2d, t, neg);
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
  std::memcpy(ym.v, w[0], sizeof(ym.v));
  std::memcpy(yp.v, w[1], sizeof(yp.v));
  std::memcpy(t.v, w[2], sizeof(t.v));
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

// a * P from P's table; 252 doublings, 63 additions.
void scalarmult_p1p1(p1p1& r, const pniels tab[8], const unsigned char* a)
{
  signed char e[64];
  window4(e, a);
  pniels t;
  choose_tp(t, tab, e[63]);
  // (Y-X, Y+X, 2Z) gives (2X : 2Y : 2Z) directly, the neutral addend (0 : 2 : 2).
  p2 q;
  fe_sub(q.x, t.yp, t.ym);
  fe_add(q.y, t.yp, t.ym);
  q.z = t.z2;
  p3 acc;
  for (int i = 62; i >= 0; --i)
  {
    // Selected first: the look-up does not depend on the doublings and overlaps them.
    choose_tp(t, tab, e[i]);
    dbl(r, q);
    p1p1_to_p2(q, r);
    dbl(r, q);
    p1p1_to_p2(q, r);
    dbl(r, q);
    p1p1_to_p2(q, r);
    dbl(r, q);
    p1p1_to_p3(acc, r);
    add_pniels(r, acc, t);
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
  unsigned a = 0, b = 0, c = 0, d = 0;
  if (!__get_cpuid_count(7, 0, &a, &b, &c, &d))
    return false;
  const unsigned bmi2 = 1u << 8, adx = 1u << 19;
  return (b & bmi2) && (b & adx);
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
