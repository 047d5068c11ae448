/* JH (final-round submission, 42 rounds) with digest lengths 224, 256, 384, 512.
 * Returns 0, or 2 for any other digest length (nothing written). */
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

int jh_hash(int hashbitlen, const uint8_t *data, uint64_t databitlen, uint8_t *hashval);

#ifdef __cplusplus
}
#endif
