// The store's pruning engine run under the pool's lock and the chain lock, which are
// released, chain lock first, however the pruning ends.
#include <mutex>

#include "orvik/log.h"
#include "zazorededa_core/blockchain/blockchain.h"
#include "zazorededa_core/pool/tx_pool.h"

#define CHAIN_CAT "blockchain"

namespace zazorededa {

bool Blockchain::prune_blockchain(std::uint32_t pruning_seed)
{
  LOG_TRACE_CAT(CHAIN_CAT, "Blockchain::prune_blockchain");
  tools::checked_lock_guard<std::recursive_mutex> pool_lock(m_tx_pool.pool_lock());
  tools::checked_lock_guard<std::recursive_mutex> l(m_blockchain_lock);
  return m_db->prune_blockchain(pruning_seed);
}

bool Blockchain::update_blockchain_pruning()
{
  LOG_TRACE_CAT(CHAIN_CAT, "Blockchain::update_blockchain_pruning");
  tools::checked_lock_guard<std::recursive_mutex> pool_lock(m_tx_pool.pool_lock());
  tools::checked_lock_guard<std::recursive_mutex> l(m_blockchain_lock);
  return m_db->update_pruning();
}

bool Blockchain::check_blockchain_pruning()
{
  LOG_TRACE_CAT(CHAIN_CAT, "Blockchain::check_blockchain_pruning");
  tools::checked_lock_guard<std::recursive_mutex> pool_lock(m_tx_pool.pool_lock());
  tools::checked_lock_guard<std::recursive_mutex> l(m_blockchain_lock);
  return m_db->check_pruning();
}

} // namespace zazorededa
