/* Groestl-256 (final-round version). Message length in bits; a partial last byte
 * keeps its high bits. */
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

void groestl(const uint8_t *data, uint64_t databitlen, uint8_t *hashval);

#ifdef __cplusplus
}

namespace crypto { namespace detail {
// Groestl-512 on the wide state: test hook for the steps Groestl-256 shares with it.
void groestl512(const uint8_t *data, uint64_t databitlen, uint8_t *hashval);
}}
#endif
