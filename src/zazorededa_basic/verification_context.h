// Outcome flags of checking one transaction or block; callers pass them cleared and
// read them afterwards, beside the check's boolean verdict.
#pragma once

#include "zazorededa_basic/relay_method.h"

namespace zazorededa {

// Checks only ever set flags; the pool alone clears m_verification_failed when it stores
// a transaction and writes m_relay_method. Every member is one byte and the record is
// copied whole (the pool caches one per transaction).
struct tx_verification_context
{
  relay_method m_relay_method = relay_method::not_relayed;
  bool m_verification_failed = false;
  bool m_policy_rejected = false;       // refused by a pool rule, not by consensus
  bool m_verification_impossible = false;
  bool m_added_to_pool = false;
  bool m_bad_ring_size = false;
  bool m_double_spend = false;
  bool m_invalid_input = false;
  bool m_invalid_output = false;
  bool m_too_big = false;
  bool m_overspend = false;
  bool m_fee_too_low = false;
  bool m_too_few_outputs = false;
  bool m_tx_extra_too_big = false;
  bool m_nonzero_unlock_time = false;
};
static_assert(sizeof(tx_verification_context) == 15, "one byte per member");

struct block_verification_context
{
  bool m_added_to_main = false;         // the block is now the tip of the main chain
  bool m_verification_failed = false;   // invalid: the sender should be dropped
  bool m_orphaned = false;              // parent unknown
  bool m_known_block = false;           // already known
  bool m_partial_reward = false;        // the miner claimed less than the full reward
  bool m_pow_failed = false;            // proof of work below the difficulty
  bool m_txs_missing = false;           // a transaction is neither in the pool nor supplied
};

} // namespace zazorededa
