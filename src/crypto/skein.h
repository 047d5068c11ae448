/* Skein 1.3 on the 512-bit state for digest lengths 1 to 512 bits. Returns 0, or 2
 * for lengths outside that range (the 1024-bit state is not built). */
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

int skein_hash(int hashbitlen, const uint8_t *data, uint64_t databitlen, uint8_t *hashval);

#ifdef __cplusplus
}
#endif
