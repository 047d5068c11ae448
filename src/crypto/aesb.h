/* The AES pieces CryptoNight uses: one round keyed by a 16-byte register, and the
 * ten-round transform (no initial key XOR, MixColumns in every round). Software
 * (table) forms here; the AES-NI forms live in aes_hw.h. Input and output may alias. */
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

void aesb_single_round(const uint8_t *in, uint8_t *out, const uint8_t *expanded_key);
/* Round keys 0..9 of expanded_key (160 bytes). */
void aesb_pseudo_round(const uint8_t *in, uint8_t *out, const uint8_t *expanded_key);

#ifdef __cplusplus
}
#endif
