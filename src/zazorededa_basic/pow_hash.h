// The proof-of-work hash of a block's hashing blob once the RandomX seed is known: the
// CryptoNight variants up to major version 11, RandomX from 12. The chain-aware entry
// points (which find the seed from the chain) sit in the node core above this layer;
// the genesis construction, which has no chain, uses this directly.
#pragma once

#include <cstdint>

#include "crypto/hash.h"
#include "zazorededa_basic/tx_block.h"

namespace zazorededa {

// CryptoNight variant of a major version up to 11: 0 up to 6, then version - 6.
int pow_cryptonight_variant(int major_version);

// Hashes blob into result. Throws std::logic_error for a variant-1 blob shorter than 43
// bytes. False only when RandomX could not get its memory; result is then all 0xff
// bytes, which meets no difficulty. The latest results are kept by their whole input,
// so the same input asked again (a mined block when the chain checks it) is not hashed
// twice. Thread-safe.
bool pow_hash_of_blob(const blobdata& blob, crypto::hash& result, std::uint64_t height, int major_version,
                      const crypto::hash& seed_hash);

} // namespace zazorededa
