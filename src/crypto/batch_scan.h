// Key derivations of several transaction public keys with one view key at once, eight
// per call in the 64-bit lanes of AVX-512 registers (field elements in five 52-bit
// limbs, multiplied with the IFMA instructions). The dispatch in crypto/fast_scan.h
// calls it; it is declared here for that dispatch and for the tests.
//
// Every lane gives the bytes and the refusals of the one-at-a-time derivation: a key is
// refused exactly when the portable decoder refuses it. The secret meets only a fixed
// sequence of operations and table selection by masks, the same for every lane.
#pragma once

#include <cstddef>

namespace crypto {

constexpr std::size_t BATCH_SCAN_LANES = 8;

// This build has the kernel and this processor (and its operating system) runs it.
bool batch_scan_ifma_supported();

// For i < count: out[i] = 8 * (secret * keys[i]) and ok[i] = 1, or ok[i] = 0 with out[i]
// untouched when keys[i] does not decode. REQUIRES: batch_scan_ifma_supported(),
// 1 <= count <= BATCH_SCAN_LANES, secret below 2^255. out may alias keys. No state.
void batch_scan_ifma_derive(unsigned char (*out)[32], unsigned char* ok, const unsigned char (*keys)[32],
                            std::size_t count, const unsigned char* secret);

} // namespace crypto
