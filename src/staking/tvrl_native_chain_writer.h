// The one path by which a fork-native block (major version 17) reaches the chain store.
// In one pass inside the store's write transaction it re-derives the block's policy
// effect from canonical copies of its transactions: the parent's emission counters, the
// coinbase shape and exact subsidy, locks created by deposits and settled by claims, and
// the block's own emission snapshot. Nothing cached in the given objects is trusted.
#pragma once

#include <cstdint>
#include <vector>

#include "blockchain_db/hardfork.h"
#include "blockchain_db/lmdb/db_lmdb.h"
#include "zazorededa_basic/difficulty.h"
#include "zazorededa_basic/staking_rules.h"

namespace zazorededa::tvrl_staking {

// Throws DB_ERROR with the message when the condition is false.
void require(bool condition, const char* message);

// The transaction encoded and parsed back: no cached hashes or sizes survive.
transaction canonical(const transaction& tx);

// Throws DB_ERROR unless the lock matches the stake output it was created from.
void check_claim_origin(const DeradizeraRADI& db, const crypto::hash& txid, std::uint64_t output_index,
                        const tvrl_policy::stored_lock& lock);

struct native_chain_writer
{
  static void write_block(DeradizeraRADI& db, network_type nettype, const block& blk,
                          const std::vector<transaction>& txs, std::uint64_t block_weight, std::uint64_t median_weight,
                          std::uint64_t long_term_block_weight, const difficulty_type& cumulative_difficulty,
                          HardFork* hf);
  // Fake-chain fixtures only: the block in its own write transaction.
  static void store(DeradizeraRADI& db, network_type nettype, const block& blk, const std::vector<transaction>& txs,
                    std::uint64_t block_weight, std::uint64_t median_weight, std::uint64_t long_term_block_weight,
                    const difficulty_type& cumulative_difficulty);
  // Inside the caller's batch; a failure leaves the batch invalidated.
  static void store_validated_in_batch(DeradizeraRADI& db, network_type nettype, const block& blk,
                                       const std::vector<transaction>& txs, std::uint64_t block_weight,
                                       std::uint64_t median_weight, std::uint64_t long_term_block_weight,
                                       const difficulty_type& cumulative_difficulty, HardFork* hf);
  static void store_in_batch(DeradizeraRADI& db, network_type nettype, const block& blk,
                             const std::vector<transaction>& txs, std::uint64_t block_weight,
                             std::uint64_t median_weight, std::uint64_t long_term_block_weight,
                             const difficulty_type& cumulative_difficulty);
  // The stake record of an outpoint as stored on the chain, its origin checked; false
  // when there is no lock.
  static bool lookup_claim(const DeradizeraRADI& db, const crypto::hash& txid, std::uint64_t output_index,
                           stake_record& out);
};

} // namespace zazorededa::tvrl_staking
