/* Keccak-f[1600] and the Keccak sponge in its original (pre-SHA-3) padding: the first
 * pad byte is 0x01, so Keccak-256 here differs from SHA3-256. */
#pragma once

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define KECCAK_ROUNDS 24
#define KECCAK_STATE_BYTES 200
#define KECCAK_RATE_256 136

/* 25 lanes of 64 bits; lane i is bytes 8i..8i+7, little-endian. */
typedef union keccak_state {
  uint8_t b[KECCAK_STATE_BYTES];
  uint64_t w[25];
} keccak_state;

/* Incremental Keccak-256. count is the number of buffered bytes while open and
 * exactly KECCAK_FINISHED once the digest was taken. */
#define KECCAK_FINISHED 0x80000000u
typedef struct keccak_stream {
  keccak_state state;
  uint8_t buffer[KECCAK_RATE_256];
  uint64_t count;
} keccak_stream;

/* Applies the round function rounds times (round constants 0..rounds-1). */
void keccakf(uint64_t st[25], int rounds);

/* Which compiled form of the permutation keccakf runs. By default the first call picks the
 * best one the CPU supports; tests force each in turn to show they agree. */
typedef enum keccakf_code {
  KECCAKF_CODE_BEST = 0,     /* what the CPU supports best (the default) */
  KECCAKF_CODE_PORTABLE = 1, /* baseline x86-64 / plain C */
  KECCAKF_CODE_ANDN = 2      /* x86-64 with BMI1 (ANDN) */
} keccakf_code;
/* Switches every later keccakf call, process-wide; returns 0 (and changes nothing) when the
 * CPU or build lacks that form. Not for use while other threads hash. */
int keccakf_select_code(keccakf_code code);

/* One-shot sponge. mdlen must be a multiple of 8 in 32..96, or 200 (whole state,
 * rate 136); anything else ends the process with "Bad keccak use". */
void keccak(const uint8_t *in, size_t inlen, uint8_t *md, int mdlen);

/* keccak with a 200-byte digest: the whole final state. */
void keccak1600(const uint8_t *in, size_t inlen, uint8_t *md);

void keccak_init(keccak_stream *ctx);
/* REQUIRES: ctx not finished (else the process ends with "Bad keccak use"). */
void keccak_update(keccak_stream *ctx, const uint8_t *in, size_t inlen);
/* Pads once and copies the 32-byte digest when md is not NULL; may be repeated. */
void keccak_finish(keccak_stream *ctx, uint8_t *md);

/* 24 rounds on a whole state, in place. */
void hash_permutation(keccak_state *state);
/* keccak1600 of the input into state. */
void hash_process(keccak_state *state, const uint8_t *in, size_t inlen);

#ifdef __cplusplus
}
#endif
