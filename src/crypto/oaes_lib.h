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

enum { oaes_block_bytes = 16, oaes_header_bytes = 16 };

typedef uint16_t oaes_mode_bits;
enum { oaes_mode_none = 0, oaes_mode_ecb = 1, oaes_mode_cbc = 2 };

typedef enum {
  oaes_ok = 0,
  oaes_expansion_failed = 1,
  oaes_bad_first_argument = 2,
  oaes_bad_second_argument = 3,
  oaes_bad_third_argument = 4,
  oaes_bad_fourth_argument = 5,
  oaes_bad_fifth_argument = 6,
  oaes_no_key = 7,
  oaes_out_of_memory = 8,
  oaes_buffer_too_small = 9,
  oaes_bad_header = 10,
} oaes_result;

typedef struct oaes_key_record {
  size_t key_length;
  uint8_t *key_bytes;
  size_t expanded_length;
  uint8_t *expanded_keys;
  size_t round_key_count;
  size_t key_words;
} oaes_key_record;

typedef struct oaes_context {
  oaes_key_record *key;
  oaes_mode_bits options;
  uint8_t iv[oaes_block_bytes];
} oaes_context;

typedef void oaes_handle;

/* New context: no key, CBC with a random IV; NULL when out of memory. */
oaes_handle *oaes_alloc(void);
oaes_result oaes_free(oaes_handle **ctx);
/* option ECB (IV zeroed) or CBC (IV := value, or random when value is NULL). */
oaes_result oaes_set_option(oaes_handle *ctx, oaes_mode_bits option, const void *value);

oaes_result oaes_key_gen_128(oaes_handle *ctx);
oaes_result oaes_key_gen_192(oaes_handle *ctx);
oaes_result oaes_key_gen_256(oaes_handle *ctx);

/* Key blob: header (type 1, byte 7 = key length) then the key. */
oaes_result oaes_key_export(oaes_handle *ctx, uint8_t *data, size_t *data_len);
oaes_result oaes_key_export_data(oaes_handle *ctx, uint8_t *data, size_t *data_len);
oaes_result oaes_key_import(oaes_handle *ctx, const uint8_t *data, size_t data_len);
oaes_result oaes_key_import_data(oaes_handle *ctx, const uint8_t *data, size_t data_len);

/* With c (or m) NULL only the needed length is stored. */
oaes_result oaes_encrypt(oaes_handle *ctx, const uint8_t *m, size_t m_len, uint8_t *c, size_t *c_len);
oaes_result oaes_decrypt(oaes_handle *ctx, const uint8_t *c, size_t c_len, uint8_t *m, size_t *m_len);

/* One AES round of block c in place with the 16-byte round key. */
oaes_result oaes_encryption_round(const uint8_t *key, uint8_t *c);
/* The ten-round transform of c in place with round keys 0..9 of the context's key. */
oaes_result oaes_pseudo_encrypt_ecb(oaes_handle *ctx, uint8_t *c);

/* "%02x " per byte, a line break after every sixteenth, zero-terminated. */
oaes_result oaes_sprintf(char *buf, size_t *buf_len, const uint8_t *data, size_t data_len);

#ifdef __cplusplus
}
#endif
