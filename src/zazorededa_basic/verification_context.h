// Outcome flags of checking one block; callers pass it cleared and read it afterwards.
#pragma once

namespace zazorededa {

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
