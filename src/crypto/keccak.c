/* Keccak-f[1600] from the published step mappings (theta, rho, pi, chi, iota). */
#include "crypto/keccak.h"

#include <stdio.h>
#include <string.h>
#include <unistd.h>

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

/* rho offsets indexed by lane x + 5y */
static const unsigned rho_offsets[25] = {
   0,  1, 62, 28, 27,
  36, 44,  6, 55, 20,
   3, 10, 43, 25, 39,
  41, 45, 15, 21,  8,
  18,  2, 61, 56, 14
};

static inline uint64_t rotl64(uint64_t v, unsigned n)
{
  return n == 0 ? v : (v << n) | (v >> (64 - n));
}

void keccakf(uint64_t st[25], int rounds)
{
  uint64_t c[5], d[5], b[25];
  for (int round = 0; round < rounds; ++round) {
    /* theta */
    for (int x = 0; x < 5; ++x)
      c[x] = st[x] ^ st[x + 5] ^ st[x + 10] ^ st[x + 15] ^ st[x + 20];
    for (int x = 0; x < 5; ++x)
      d[x] = c[(x + 4) % 5] ^ rotl64(c[(x + 1) % 5], 1);
    for (int i = 0; i < 25; ++i)
      st[i] ^= d[i % 5];
    /* rho and pi: lane (x, y) moves to (y, 2x + 3y) */
    for (int x = 0; x < 5; ++x)
      for (int y = 0; y < 5; ++y)
        b[y + 5 * ((2 * x + 3 * y) % 5)] = rotl64(st[x + 5 * y], rho_offsets[x + 5 * y]);
    /* chi */
    for (int y = 0; y < 25; y += 5)
      for (int x = 0; x < 5; ++x)
        st[y + x] = b[y + x] ^ (~b[y + (x + 1) % 5] & b[y + (x + 2) % 5]);
    /* iota */
    st[0] ^= keccakf_rndc[round];
  }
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

void keccak(const uint8_t *in, size_t inlen, uint8_t *md, int mdlen)
{
  if (mdlen != 200 && (mdlen < 32 || mdlen > 96 || mdlen % 8 != 0))
    bad_keccak_use();
  const size_t rate = mdlen == 200 ? 136 : 200 - 2 * (size_t)mdlen;
  keccak_state st;
  uint8_t last[136];
  memset(&st, 0, sizeof(st));
  for (; inlen >= rate; inlen -= rate, in += rate)
    absorb_block(&st, in, rate);
  memset(last, 0, rate);
  if (inlen)
    memcpy(last, in, inlen);
  last[inlen] = 0x01;
  last[rate - 1] |= 0x80;
  absorb_block(&st, last, rate);
  memcpy(md, st.b, (size_t)mdlen);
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
