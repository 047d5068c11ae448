/* Keccak-f[1600] from the published step mappings (theta, rho, pi, chi, iota), compiled
 * twice: for baseline x86-64 and with BMI1, the first call picking what the CPU has. */
#include "crypto/keccak.h"

#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include "crypto/cpu_features.h"
#include "crypto/keccak_lanes_kernels.h"

#if !defined(__BYTE_ORDER__) || __BYTE_ORDER__ != __ORDER_LITTLE_ENDIAN__
#error "lanes are read as host words: little-endian hosts only"
#endif

static const uint64_t keccakf_rndc[24] = {
  0x0000000000000001ULL, 0x0000000000008082ULL, 0x800000000000808aULL, 0x8000000080008000ULL,
  0x000000000000808bULL, 0x0000000080000001ULL, 0x8000000080008081ULL, 0x8000000000008009ULL,
  0x000000000000008aULL, 0x0000000000000088ULL, 0x0000000080008009ULL, 0x000000008000000aULL,
  0x000000008000808bULL, 0x800000000000008bULL, 0x8000000000008089ULL, 0x8000000000008003ULL,
  0x8000000000008002ULL, 0x8000000000000080ULL, 0x000000000000800aULL, 0x800000008000000aULL,
  0x8000000080008081ULL, 0x8000000000008080ULL, 0x0000000080000001ULL, 0x8000000080008008ULL
};

static inline uint64_t rotl64(uint64_t v, unsigned n)
{
  return (v << n) | (v >> (64 - n)); /* n is 1..63 */
}

/* Inlined into each code path below so that every path gets the same rounds compiled for
 * its own instruction set. */
static inline __attribute__((always_inline)) void keccakf_rounds(uint64_t st[25], int rounds)
{
  /* one round, unrolled: b[y + 5 ((2x + 3y) % 5)] = rot(a[x + 5y], rho[x + 5y]) after theta */
  uint64_t a0 = st[0], a1 = st[1], a2 = st[2], a3 = st[3], a4 = st[4], a5 = st[5], a6 = st[6], a7 = st[7], a8 = st[8], a9 = st[9], a10 = st[10], a11 = st[11], a12 = st[12], a13 = st[13], a14 = st[14], a15 = st[15], a16 = st[16], a17 = st[17], a18 = st[18], a19 = st[19], a20 = st[20], a21 = st[21], a22 = st[22], a23 = st[23], a24 = st[24];
  uint64_t b0, b1, b2, b3, b4, b5, b6, b7, b8, b9, b10, b11, b12, b13, b14, b15, b16, b17, b18, b19, b20, b21, b22, b23, b24;
  uint64_t c0, c1, c2, c3, c4, d0, d1, d2, d3, d4;
  for (int round = 0; round < rounds; ++round) {
    c0 = a0 ^ a5 ^ a10 ^ a15 ^ a20;
    c1 = a1 ^ a6 ^ a11 ^ a16 ^ a21;
    c2 = a2 ^ a7 ^ a12 ^ a17 ^ a22;
    c3 = a3 ^ a8 ^ a13 ^ a18 ^ a23;
    c4 = a4 ^ a9 ^ a14 ^ a19 ^ a24;
    d0 = c4 ^ rotl64(c1, 1);
    d1 = c0 ^ rotl64(c2, 1);
    d2 = c1 ^ rotl64(c3, 1);
    d3 = c2 ^ rotl64(c4, 1);
    d4 = c3 ^ rotl64(c0, 1);
    b0 = a0 ^ d0;
    b16 = rotl64(a5 ^ d0, 36);
    b7 = rotl64(a10 ^ d0, 3);
    b23 = rotl64(a15 ^ d0, 41);
    b14 = rotl64(a20 ^ d0, 18);
    b10 = rotl64(a1 ^ d1, 1);
    b1 = rotl64(a6 ^ d1, 44);
    b17 = rotl64(a11 ^ d1, 10);
    b8 = rotl64(a16 ^ d1, 45);
    b24 = rotl64(a21 ^ d1, 2);
    b20 = rotl64(a2 ^ d2, 62);
    b11 = rotl64(a7 ^ d2, 6);
    b2 = rotl64(a12 ^ d2, 43);
    b18 = rotl64(a17 ^ d2, 15);
    b9 = rotl64(a22 ^ d2, 61);
    b5 = rotl64(a3 ^ d3, 28);
    b21 = rotl64(a8 ^ d3, 55);
    b12 = rotl64(a13 ^ d3, 25);
    b3 = rotl64(a18 ^ d3, 21);
    b19 = rotl64(a23 ^ d3, 56);
    b15 = rotl64(a4 ^ d4, 27);
    b6 = rotl64(a9 ^ d4, 20);
    b22 = rotl64(a14 ^ d4, 39);
    b13 = rotl64(a19 ^ d4, 8);
    b4 = rotl64(a24 ^ d4, 14);
    a0 = b0 ^ (~b1 & b2);
    a1 = b1 ^ (~b2 & b3);
    a2 = b2 ^ (~b3 & b4);
    a3 = b3 ^ (~b4 & b0);
    a4 = b4 ^ (~b0 & b1);
    a5 = b5 ^ (~b6 & b7);
    a6 = b6 ^ (~b7 & b8);
    a7 = b7 ^ (~b8 & b9);
    a8 = b8 ^ (~b9 & b5);
    a9 = b9 ^ (~b5 & b6);
    a10 = b10 ^ (~b11 & b12);
    a11 = b11 ^ (~b12 & b13);
    a12 = b12 ^ (~b13 & b14);
    a13 = b13 ^ (~b14 & b10);
    a14 = b14 ^ (~b10 & b11);
    a15 = b15 ^ (~b16 & b17);
    a16 = b16 ^ (~b17 & b18);
    a17 = b17 ^ (~b18 & b19);
    a18 = b18 ^ (~b19 & b15);
    a19 = b19 ^ (~b15 & b16);
    a20 = b20 ^ (~b21 & b22);
    a21 = b21 ^ (~b22 & b23);
    a22 = b22 ^ (~b23 & b24);
    a23 = b23 ^ (~b24 & b20);
    a24 = b24 ^ (~b20 & b21);
    a0 ^= keccakf_rndc[round];
  }
  st[0] = a0;
  st[1] = a1;
  st[2] = a2;
  st[3] = a3;
  st[4] = a4;
  st[5] = a5;
  st[6] = a6;
  st[7] = a7;
  st[8] = a8;
  st[9] = a9;
  st[10] = a10;
  st[11] = a11;
  st[12] = a12;
  st[13] = a13;
  st[14] = a14;
  st[15] = a15;
  st[16] = a16;
  st[17] = a17;
  st[18] = a18;
  st[19] = a19;
  st[20] = a20;
  st[21] = a21;
  st[22] = a22;
  st[23] = a23;
  st[24] = a24;
}

static void keccakf_portable(uint64_t st[25], int rounds)
{
  keccakf_rounds(st, rounds);
}

#if defined(__x86_64__)
#define KECCAK_HAVE_ANDN_PATH 1
/* chi is mostly "not a and b": BMI1's ANDN does it in one instruction without a copy. */
__attribute__((target("bmi"))) static void keccakf_andn(uint64_t st[25], int rounds)
{
  keccakf_rounds(st, rounds);
}

static int cpu_has_andn(void) { return cpu_features_have(CPU_FEATURE_BMI1); }
#else
#define KECCAK_HAVE_ANDN_PATH 0
#endif

typedef void (*keccakf_fn)(uint64_t st[25], int rounds);

static void keccakf_first_call(uint64_t st[25], int rounds);

/* Starts at the resolver, which replaces itself with the best path for this CPU. Only ever
 * holds code addresses, so a relaxed load is enough and a race resolves to the same value. */
static keccakf_fn keccakf_impl = keccakf_first_call;

static keccakf_fn best_keccakf(void)
{
#if KECCAK_HAVE_ANDN_PATH
  if (cpu_has_andn())
    return keccakf_andn;
#endif
  return keccakf_portable;
}

static void keccakf_first_call(uint64_t st[25], int rounds)
{
  const keccakf_fn f = best_keccakf();
  __atomic_store_n(&keccakf_impl, f, __ATOMIC_RELAXED);
  f(st, rounds);
}

void keccakf(uint64_t st[25], int rounds)
{
  __atomic_load_n(&keccakf_impl, __ATOMIC_RELAXED)(st, rounds);
}

int keccakf_select_code(keccakf_code code)
{
  keccakf_fn f;
  switch (code) {
  case KECCAKF_CODE_BEST:
    f = best_keccakf();
    break;
  case KECCAKF_CODE_PORTABLE:
    f = keccakf_portable;
    break;
  case KECCAKF_CODE_ANDN:
#if KECCAK_HAVE_ANDN_PATH
    if (!cpu_has_andn())
      return 0;
    f = keccakf_andn;
    break;
#else
    return 0;
#endif
  default:
    return 0;
  }
  __atomic_store_n(&keccakf_impl, f, __ATOMIC_RELAXED);
  return 1;
}

static void bad_keccak_use(void)
{
  static const char msg[] = "Bad keccak use\n";
  if (write(2, msg, sizeof(msg) - 1) < 0) { /* nothing more can be done */ }
  _exit(1);
}

static void absorb_block(keccak_state *st, const uint8_t *in, size_t rate)
{
  uint64_t lane;
  for (size_t i = 0; i < rate / 8; ++i) {
    memcpy(&lane, in + 8 * i, 8);
    st->w[i] ^= lane;
  }
  keccakf(st->w, KECCAK_ROUNDS);
}

/* The rest of a sponge from a state that absorbed whole blocks: the remaining input, the
 * padding, and mdlen bytes of the state out. */
static void absorb_rest(keccak_state *st, const uint8_t *in, size_t inlen, uint8_t *md, size_t mdlen, size_t rate)
{
  uint8_t last[136];
  for (; inlen >= rate; inlen -= rate, in += rate)
    absorb_block(st, in, rate);
  memset(last, 0, rate);
  if (inlen)
    memcpy(last, in, inlen);
  last[inlen] = 0x01;
  last[rate - 1] |= 0x80;
  absorb_block(st, last, rate);
  memcpy(md, st->b, mdlen);
}

void keccak(const uint8_t *in, size_t inlen, uint8_t *md, int mdlen)
{
  if (mdlen != 200 && (mdlen < 32 || mdlen > 96 || mdlen % 8 != 0))
    bad_keccak_use();
  const size_t rate = mdlen == 200 ? 136 : 200 - 2 * (size_t)mdlen;
  keccak_state st;
  memset(&st, 0, sizeof(st));
  absorb_rest(&st, in, inlen, md, (size_t)mdlen, rate);
}

void keccak256_lanes_finish_one(keccak_state *st, const uint8_t *in, size_t size, uint8_t *md)
{
  absorb_rest(st, in, size, md, 32, KECCAK_RATE_256);
}

void keccak1600(const uint8_t *in, size_t inlen, uint8_t *md)
{
  keccak(in, inlen, md, KECCAK_STATE_BYTES);
}

void keccak_init(keccak_stream *ctx)
{
  memset(ctx, 0, sizeof(*ctx));
}

void keccak_update(keccak_stream *ctx, const uint8_t *in, size_t inlen)
{
  if (ctx->count & KECCAK_FINISHED)
    bad_keccak_use();
  const size_t k = (size_t)ctx->count;
  ctx->count = (k + inlen) % KECCAK_RATE_256;
  if (k > 0) {
    const size_t room = KECCAK_RATE_256 - k;
    const size_t n = inlen < room ? inlen : room;
    if (n)
      memcpy(ctx->buffer + k, in, n);
    if (inlen < room)
      return;
    absorb_block(&ctx->state, ctx->buffer, KECCAK_RATE_256);
    in += n;
    inlen -= n;
  }
  for (; inlen >= KECCAK_RATE_256; inlen -= KECCAK_RATE_256, in += KECCAK_RATE_256)
    absorb_block(&ctx->state, in, KECCAK_RATE_256);
  if (inlen)
    memcpy(ctx->buffer, in, inlen);
}

void keccak_finish(keccak_stream *ctx, uint8_t *md)
{
  if (!(ctx->count & KECCAK_FINISHED)) {
    const size_t k = (size_t)ctx->count;
    memset(ctx->buffer + k, 0, KECCAK_RATE_256 - k);
    ctx->buffer[k] |= 0x01;
    ctx->buffer[KECCAK_RATE_256 - 1] |= 0x80;
    absorb_block(&ctx->state, ctx->buffer, KECCAK_RATE_256);
    ctx->count = KECCAK_FINISHED;
  }
  if (md)
    memcpy(md, ctx->state.b, 32);
}

void hash_permutation(keccak_state *state)
{
  keccakf(state->w, KECCAK_ROUNDS);
}

void hash_process(keccak_state *state, const uint8_t *in, size_t inlen)
{
  keccak1600(in, inlen, state->b);
}
