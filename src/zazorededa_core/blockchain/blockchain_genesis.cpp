// A chain's first block: written into a new store when the manager attaches it, or
// after the whole chain is wiped for another genesis block.
#include <mutex>

#include "orvik/log.h"
#include "blockchain_db/locked_txn.h"
#include "zazorededa_basic/genesis_block.h"
#include "zazorededa_basic/zazorededa_config.h"
#include "zazorededa_core/blockchain/blockchain.h"
#include "zazorededa_core/blockchain/blockchain_internal.h"
#include "zazorededa_core/pool/tx_pool.h"

#define CHAIN_CAT "blockchain"

namespace zazorededa {

bool Blockchain::add_genesis_block()
{
  LOG_INFO_CAT(CHAIN_CAT, "Blockchain not loaded, generating genesis block.");
  const config_t& config = get_config(m_network);
  block genesis;
  if (!generate_genesis_block(genesis, config.GENESIS_TX, config.GENESIS_NONCE))
  {
    LOG_ERROR_CAT(CHAIN_CAT, "Failed to add genesis block to blockchain");
    return false;
  }
  block_verification_context bvc{};
  {
    db_wtxn_guard txn(m_db);
    add_new_block(genesis, bvc);
  }
  if (bvc.m_verification_failed)
  {
    LOG_ERROR_CAT(CHAIN_CAT, "Failed to add genesis block to blockchain");
    return false;
  }
  return true;
}

bool Blockchain::reset_and_set_genesis_block(const block& b)
{
  LOG_TRACE_CAT(CHAIN_CAT, "Blockchain::reset_and_set_genesis_block");
  tools::checked_lock_guard<std::recursive_mutex> pool_lock(m_tx_pool.pool_lock());
  tools::checked_lock_guard<std::recursive_mutex> chain_lock(m_blockchain_lock);

  m_difficulty_window_height = 0;
  m_difficulty_window_reset = true;
  invalidate_block_template_cache();

  m_db->reset();
  m_db->drop_alt_blocks();
  m_hardfork->init();

  block_verification_context bvc{};
  bool limit_updated = false;
  {
    db_wtxn_guard txn(m_db);
    add_new_block_locked(b, bvc);
    limit_updated = update_next_cumulative_weight_limit();
  }
  if (!limit_updated)
    return false;
  return bvc.m_added_to_main && !bvc.m_verification_failed;
}

} // namespace zazorededa
