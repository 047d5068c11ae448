// A read-only, thread-bound window on the chain store for judging staking transactions.
// Opening pins the top block; every answer first proves that the view is open, used on
// the thread that opened it, and that the top has not moved, and throws otherwise.
#pragma once

#include <pthread.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "blockchain_db/blockchain_db.h"
#include "blockchain_db/locked_txn.h"
#include "zazorededa_basic/staking_rules.h"

namespace zazorededa::tvrl_staking {

// The median of exactly 60 timestamps plus 1830 s, capped at the newest one plus 60 s.
bool deterministic_parent_time(const std::vector<std::uint64_t>& timestamps, std::uint64_t& out);

// An output needs 10 blocks of depth below chain_height, then its unlock time (a height
// below 500,000,000, otherwise seconds with 60 s of slack) must have passed.
bool canonical_funding_unlocked(std::uint64_t output_height, std::uint64_t unlock_time, std::uint64_t chain_height,
                                std::uint64_t chain_time);

class chain_funding_view
{
public:
  struct state
  {
    explicit state(BlockchainDB& store) : db(store) {}
    BlockchainDB& db;
    std::unique_ptr<db_rtxn_guard> read_txn;
    pthread_t owner{};
    std::uint64_t height = 0;
    std::uint64_t chain_time = 0;
    crypto::hash tip{};
    crypto::hash genesis{};
  };

  explicit chain_funding_view(BlockchainDB& db);
  ~chain_funding_view();
  chain_funding_view(const chain_funding_view&) = delete;
  chain_funding_view& operator=(const chain_funding_view&) = delete;

  void close();

  std::uint64_t height() const;
  std::uint64_t chain_time() const;
  crypto::hash tip() const;
  crypto::hash genesis() const;

  // Costs one proof-of-work hash: the network's genesis block is generated to prove that
  // the store belongs to that network.
  context candidate_context(network_type network, std::uint8_t hf_version) const;
  // The callbacks hold weak references: they never keep a closed view alive.
  funding_ledger ledger() const;

private:
  const state& checked() const;

  std::shared_ptr<state> m_state;
};

} // namespace zazorededa::tvrl_staking
