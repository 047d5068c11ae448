#include "crypto/final_hashes.h"

#include "crypto/blake256.h"
#include "crypto/groestl.h"
#include "crypto/jh.h"
#include "crypto/skein.h"

extern "C" {

void hash_extra_blake(const void *data, size_t length, char *hash)
{
  blake256_hash(reinterpret_cast<uint8_t *>(hash), static_cast<const uint8_t *>(data), length);
}

void hash_extra_groestl(const void *data, size_t length, char *hash)
{
  groestl(static_cast<const uint8_t *>(data), uint64_t(length) * 8, reinterpret_cast<uint8_t *>(hash));
}

void hash_extra_jh(const void *data, size_t length, char *hash)
{
  jh_hash(256, static_cast<const uint8_t *>(data), uint64_t(length) * 8, reinterpret_cast<uint8_t *>(hash));
}

void hash_extra_skein(const void *data, size_t length, char *hash)
{
  skein_hash(256, static_cast<const uint8_t *>(data), uint64_t(length) * 8, reinterpret_cast<uint8_t *>(hash));
}

const extra_hash_fn extra_hashes[4] = {hash_extra_blake, hash_extra_groestl, hash_extra_jh, hash_extra_skein};

} // extern "C"
