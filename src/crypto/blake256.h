/* BLAKE-256 and BLAKE-224 (final-round SHA-3 candidate, 14 rounds) with HMAC over
 * both. Update functions take bit counts, which must be multiples of 8; the one-shot
 * functions take byte counts. No heap use, no shared state. */
#pragma once

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct {
  uint32_t h[8], s[4], t[2];
  int buflen, nullt;
  uint8_t buf[64];
} blake_state;

typedef struct {
  blake_state inner;
  blake_state outer;
} hmac_blake_state;

void blake256_init(blake_state *S);
void blake224_init(blake_state *S);
void blake256_update(blake_state *S, const uint8_t *data, uint64_t datalen);
void blake224_update(blake_state *S, const uint8_t *data, uint64_t datalen);
void blake256_final(blake_state *S, uint8_t *digest);
void blake224_final(blake_state *S, uint8_t *digest);
void blake256_final_h(blake_state *S, uint8_t *digest, uint8_t pa, uint8_t pb);
/* out may be the same buffer as in. */
void blake256_hash(uint8_t *out, const uint8_t *in, uint64_t inlen);
void blake224_hash(uint8_t *out, const uint8_t *in, uint64_t inlen);

void hmac_blake256_init(hmac_blake_state *S, const uint8_t *key, uint64_t keylen);
void hmac_blake224_init(hmac_blake_state *S, const uint8_t *key, uint64_t keylen);
void hmac_blake256_update(hmac_blake_state *S, const uint8_t *data, uint64_t datalen);
void hmac_blake224_update(hmac_blake_state *S, const uint8_t *data, uint64_t datalen);
void hmac_blake256_final(hmac_blake_state *S, uint8_t *digest);
void hmac_blake224_final(hmac_blake_state *S, uint8_t *digest);
void hmac_blake256_hash(uint8_t *out, const uint8_t *key, uint64_t keylen, const uint8_t *in, uint64_t inlen);
void hmac_blake224_hash(uint8_t *out, const uint8_t *key, uint64_t keylen, const uint8_t *in, uint64_t inlen);

#ifdef __cplusplus
}
#endif
