// Block-side construction: the coinbase transaction of a new block and the
// proof-of-work hash entry points used by the chain, the miner and the genesis block.
#pragma once

#include <cstddef>
#include <cstdint>

#include "crypto/crypto.h"
#include "zazorededa_basic/tvrl_policy_counters.h"
#include "zazorededa_basic/tx_block.h"
#include "zazorededa_basic/zazorededa_basic.h"

namespace zazorededa {

class Blockchain;

// Fills tx with the coinbase of the block at height: one txin_gen, public outputs
// paying the reward plus fee to miner_address, the transaction key in extra (with
// extra_nonce when not empty), unlock height height + 60. Versions 2 and 3 round the
// total down to a multiple of 10000; version 1 pays dust below 200000 as one output;
// from version 4 (and at height 0) surplus outputs merge lowest first down to max_outs.
// False (logged in "serialization") on any failure; tx is then unusable.
// tx_key_override replaces the fresh random transaction key.
bool construct_miner_tx(std::size_t height, std::size_t median_weight, std::uint64_t already_generated_coins,
                        std::size_t current_block_weight, std::uint64_t fee,
                        const account_public_address& miner_address, transaction& tx,
                        const blobdata& extra_nonce, std::size_t max_outs, std::uint8_t hard_fork_version,
                        const crypto::secret_key* tx_key_override = nullptr,
                        const tvrl_policy::counters* policy_counters = nullptr);

// Proof-of-work hash of a hashing blob. RandomX versions (12 and up) take their seed
// from seed_hash, else from the chain's block at rx_seedheight(height); without a
// chain the seed is always 32 zero bytes. miners is accepted and unused. Throws
// std::logic_error for a variant-1 blob under 43 bytes; false (result all 0xff) only
// when RandomX could not get its memory.
bool get_block_longhash(const Blockchain* pbc, const blobdata& bd, crypto::hash& res, std::uint64_t height,
                        int major_version, const crypto::hash* seed_hash, int miners);
// Over a whole block, at the block's own major version.
bool get_block_longhash(const Blockchain* pbc, const block& b, crypto::hash& res, std::uint64_t height,
                        const crypto::hash* seed_hash, int miners);
crypto::hash get_block_longhash(const Blockchain* pbc, const block& b, std::uint64_t height,
                                const crypto::hash* seed_hash, int miners);
// RandomX under the given seed whatever the version or height, for alternative chains
// whose seed the caller works out.
void get_altblock_longhash(const block& b, crypto::hash& res, const crypto::hash& seed_hash);

} // namespace zazorededa
