/* The four final hashes of CryptoNight behind one signature, selected by the low two
 * bits of the first byte of the final state. */
#pragma once

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* hash may be the same buffer as data. */
void hash_extra_blake(const void *data, size_t length, char *hash);
void hash_extra_groestl(const void *data, size_t length, char *hash);
void hash_extra_jh(const void *data, size_t length, char *hash);
void hash_extra_skein(const void *data, size_t length, char *hash);

typedef void (*extra_hash_fn)(const void *, size_t, char *);
extern const extra_hash_fn extra_hashes[4];

#ifdef __cplusplus
}
#endif
