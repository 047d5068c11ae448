/* Small AES library: a context holding one key (16, 24 or 32 bytes) with its
 * expanded round keys, ECB/CBC encryption with a 32-byte header of its own, and the
 * CryptoNight helpers (one round, the ten-round transform). Only the context, key
 * import and the two helpers are used by the slow hash; the rest is kept for
 * completeness of the unit. */
#pragma once

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define OAES_BLOCK_SIZE 16
#define OAES_HEADER_SIZE 16

typedef uint16_t OAES_OPTION;
#define OAES_OPTION_NONE 0
#define OAES_OPTION_ECB 1
#define OAES_OPTION_CBC 2

typedef enum {
  OAES_RET_SUCCESS = 0,
  OAES_RET_UNKNOWN = 1, /* key expansion failed */
  OAES_RET_ARG1 = 2,
  OAES_RET_ARG2 = 3,
  OAES_RET_ARG3 = 4,
  OAES_RET_ARG4 = 5,
  OAES_RET_ARG5 = 6,
  OAES_RET_NOKEY = 7,
  OAES_RET_MEM = 8,
  OAES_RET_BUF = 9,
  OAES_RET_HEADER = 10,
} OAES_RET;

typedef struct oaes_key {
  size_t data_len;
  uint8_t *data;
  size_t exp_data_len;
  uint8_t *exp_data;
  size_t num_keys;
  size_t key_base;
} oaes_key;

typedef struct oaes_ctx {
  oaes_key *key;
  OAES_OPTION options;
  uint8_t iv[OAES_BLOCK_SIZE];
} oaes_ctx;

typedef void OAES_CTX;

/* New context: no key, CBC with a random IV; NULL when out of memory. */
OAES_CTX *oaes_alloc(void);
OAES_RET oaes_free(OAES_CTX **ctx);
/* option ECB (IV zeroed) or CBC (IV := value, or random when value is NULL). */
OAES_RET oaes_set_option(OAES_CTX *ctx, OAES_OPTION option, const void *value);

OAES_RET oaes_key_gen_128(OAES_CTX *ctx);
OAES_RET oaes_key_gen_192(OAES_CTX *ctx);
OAES_RET oaes_key_gen_256(OAES_CTX *ctx);

/* Key blob: header (type 1, byte 7 = key length) then the key. */
OAES_RET oaes_key_export(OAES_CTX *ctx, uint8_t *data, size_t *data_len);
OAES_RET oaes_key_export_data(OAES_CTX *ctx, uint8_t *data, size_t *data_len);
OAES_RET oaes_key_import(OAES_CTX *ctx, const uint8_t *data, size_t data_len);
OAES_RET oaes_key_import_data(OAES_CTX *ctx, const uint8_t *data, size_t data_len);

/* With c (or m) NULL only the needed length is stored. */
OAES_RET oaes_encrypt(OAES_CTX *ctx, const uint8_t *m, size_t m_len, uint8_t *c, size_t *c_len);
OAES_RET oaes_decrypt(OAES_CTX *ctx, const uint8_t *c, size_t c_len, uint8_t *m, size_t *m_len);

/* One AES round of block c in place with the 16-byte round key. */
OAES_RET oaes_encryption_round(const uint8_t *key, uint8_t *c);
/* The ten-round transform of c in place with round keys 0..9 of the context's key. */
OAES_RET oaes_pseudo_encrypt_ecb(OAES_CTX *ctx, uint8_t *c);

/* "%02x " per byte, a line break after every sixteenth, zero-terminated. */
OAES_RET oaes_sprintf(char *buf, size_t *buf_len, const uint8_t *data, size_t data_len);

#ifdef __cplusplus
}
#endif
