// Transaction checks shared by the pool's admission and the block handling: the weight
// limit by fork version, the consensus rules that read nothing from the chain for the
// inputs (for one transaction or all transactions supplied with a block), the semantic
// check of RingCT signatures of mixed types with one batch for the Bulletproof kinds,
// and the signature check of simple RingCT signatures behind a cache of verified
// (transaction, ring members) pairs. No state of its own: the cache is handed in.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <unordered_map>
#include <utility>
#include <vector>

#include "crypto/crypto_types.h"
#include "ringct/rctTypes.h"
#include "zazorededa_basic/tx_block.h"
#include "zazorededa_basic/verification_context.h"
#include "zazorededa_core/data_cache.h"

namespace config {
// Domain text in front of the verified-signature cache key; no terminator is hashed.
inline constexpr char HASH_KEY_TXHASH_AND_MIXRING[] = "txhash_and_mixring";
} // namespace config

namespace zazorededa {

// Buckets by the first 8 bytes read little-endian: the values are hashes already.
struct hash_prefix_hasher
{
  std::size_t operator()(const crypto::hash& h) const noexcept
  {
    std::uint64_t v = 0;
    for (int i = 7; i >= 0; --i)
      v = (v << 8) | static_cast<unsigned char>(h.data[i]);
    return static_cast<std::size_t>(v);
  }
};

using rct_ver_cache_t = tools::data_cache<crypto::hash, 8192, hash_prefix_hasher>;

// Transactions that came with a block. verified_hf_version is the fork version at which
// the non-input checks last passed for all of them, 0 when never.
struct pool_supplement
{
  std::unordered_map<crypto::hash, std::pair<transaction, blobdata>> txs_by_id;
  mutable std::uint8_t verified_hf_version = 0;
};

// Largest accepted transaction weight: the minimum block weight minus 600 below version
// 8, half of it minus 600 from 8 on.
std::size_t get_transaction_weight_limit(std::uint8_t hf_version);

// Size, version, weight, semantics, output rules and RingCT semantics of one
// transaction. Sets m_verification_failed with m_too_big or m_invalid_input here; the
// checks it calls set their own flags and log.
bool ver_non_input_consensus(const transaction& tx, tx_verification_context& tvc, std::uint8_t hf_version);

// The same for every supplied transaction, with the range proofs of all of them checked
// in one batch. Returns true at once when the supplement already passed at hf_version;
// records hf_version on success.
bool ver_non_input_consensus(const pool_supplement& ps, tx_verification_context& tvc, std::uint8_t hf_version);

// Semantic checks of signatures of mixed types: full and simple ones one by one, the
// Bulletproof kinds in one batch. Takes its own copy, which it reorders.
bool ver_mixed_rct_semantics(std::vector<const rct::rctSig*> rvv);

// Expands tx's RingCT signature against the ring members read from the chain and
// verifies its ring signatures. A successful result for a signature of type
// rct_type_to_cache is remembered under a key over the transaction id and the ring
// members, and a later call with the same key succeeds without verifying (leaving the
// signature unexpanded). Thread-safe against one cache.
bool ver_rct_non_semantics_simple_cached(transaction& tx, const rct::ctkeyM& mix_ring, rct_ver_cache_t& cache,
                                         std::uint8_t rct_type_to_cache);

// The cache key: Keccak-256 of the domain text, the transaction id and the ring members
// (varint ring count; per ring a varint member count and each member's dest and mask).
crypto::hash calc_tx_mixring_hash(const transaction& tx, const rct::ctkeyM& mix_ring);

} // namespace zazorededa
