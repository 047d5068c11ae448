/* Helpers that both field implementations share word for word; only the number of
 * words in use differs. The including field header defines F_WORDS first (5 for the
 * 51-bit limbs, 4 for the 64-bit words) and includes this before its own functions.
 * Nothing here branches on or indexes by the value. */
#pragma once

#include <stdint.h>
#include <string.h>

#include "crypto/crypto-ops.h"

#ifndef F_WORDS
#error "define F_WORDS before including field_words.h"
#endif

#define F_INLINE static inline __attribute__((always_inline))

typedef unsigned __int128 f_u128;

F_INLINE void f_0(fe h) { h[0] = h[1] = h[2] = h[3] = h[4] = 0; }
F_INLINE void f_1(fe h) { f_0(h); h[0] = 1; }
F_INLINE void f_copy(fe h, const fe f) { memmove(h, f, sizeof(fe)); }

/* f = g where mask is all ones, f unchanged where it is zero. */
F_INLINE void f_cmov(fe f, const fe g, uint64_t mask)
{
  for (int i = 0; i < F_WORDS; ++i)
    f[i] ^= (f[i] ^ g[i]) & mask;
}

F_INLINE void f_cswap(fe f, fe g, uint64_t mask)
{
  for (int i = 0; i < F_WORDS; ++i) {
    const uint64_t x = (f[i] ^ g[i]) & mask;
    f[i] ^= x;
    g[i] ^= x;
  }
}

/* Eight little-endian bytes. */
F_INLINE uint64_t f_load64(const unsigned char *s)
{
  uint64_t r = 0;
  for (int k = 7; k >= 0; --k)
    r = (r << 8) | s[k];
  return r;
}
