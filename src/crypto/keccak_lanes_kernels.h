/* Between the multi-message Keccak's dispatch and its vector units. */
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "crypto/keccak.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Takes a state that has absorbed a message's whole blocks so far on to its digest: the
 * size bytes left at in, the padding, and the first 32 bytes of the state into md. */
void keccak256_lanes_finish_one(keccak_state *st, const uint8_t *in, size_t size, uint8_t *md);

void keccak256_lanes_avx2(const uint8_t *const *data, const size_t *sizes, size_t count, uint8_t *digests);
void keccak256_lanes_avx512(const uint8_t *const *data, const size_t *sizes, size_t count, uint8_t *digests);
void keccak256_lanes_avx512vl(const uint8_t *const *data, const size_t *sizes, size_t count, uint8_t *digests);
/* Goes on with count <= 4 messages in the 4-lane AVX-512VL form: message i has sizes[i]
 * bytes left at data[i], start[i] holds what it absorbed so far, its digest goes to outs[i]. */
void keccak256_lanes_avx512vl_resume(const uint8_t *const *data, const size_t *sizes, size_t count,
                                     uint8_t *const *outs, const keccak_state *start);

#ifdef __cplusplus
}
#endif
