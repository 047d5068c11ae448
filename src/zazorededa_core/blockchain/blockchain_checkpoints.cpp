// The stored chain against the checkpoint table: refreshed from the checkpoint file and
// DNS, and a chain that fails a checkpoint is cut back below it (or only warned about).
#include <list>
#include <mutex>

#include "orvik/log.h"
#include "zazorededa_core/blockchain/blockchain.h"
#include "zazorededa_core/pool/tx_pool.h"

#define CHAIN_CAT "blockchain"

namespace zazorededa {

bool Blockchain::update_checkpoints(const std::string& file_path, bool check_dns)
{
  if (!m_checkpoints.load_checkpoints_from_json(file_path))
    return false;

  // DNS checkpoints are those of the chain's own network.
  if (m_enforce_dns_checkpoints)
  {
    if (check_dns && !m_offline && !m_checkpoints.load_checkpoints_from_dns(m_network))
      return false;
  }
  else if (check_dns && !m_offline)
  {
    checkpoints dns_points;
    dns_points.load_checkpoints_from_dns(m_network);
    if (m_checkpoints.check_for_conflicts(dns_points))
      check_against_checkpoints(dns_points, false);
    else
      LOG_ERROR_CAT(CHAIN_CAT, "One or more checkpoints fetched from DNS conflicted with existing checkpoints!");
  }

  check_against_checkpoints(m_checkpoints, true);
  return true;
}

void Blockchain::check_against_checkpoints(const checkpoints& points, bool enforce)
{
  const std::map<std::uint64_t, crypto::hash>& pts = points.get_points();
  tools::checked_lock_guard<std::recursive_mutex> chain_lock(m_blockchain_lock);
  const bool stop_batch = m_db->batch_start(0, 0);
  try
  {
    std::uint64_t chain_height = m_db->height();
    for (const auto& pt : pts)
    {
      if (pt.first >= chain_height)
        continue;
      if (points.check_block(pt.first, m_db->get_block_hash_from_height(pt.first)))
        continue;

      if (enforce)
      {
        if (pt.first == 0)
          LOG_ERROR_CAT(CHAIN_CAT, "Local blockchain failed to pass the checkpoint of its genesis block, rolling back "
                                   "to the genesis block!");
        else
          LOG_ERROR_CAT(CHAIN_CAT, "Local blockchain failed to pass a checkpoint, rolling back!");
        // Two below the failed height, but never below the genesis block: the block
        // count must not wrap for a checkpoint at height 0 or 1.
        const std::uint64_t target = pt.first > 2 ? pt.first - 2 : 1;
        std::list<block> empty;
        rollback_switch(empty, target, nullptr);
        chain_height = m_db->height();
      }
      else
      {
        LOG_ERROR_CAT(CHAIN_CAT, "WARNING: local blockchain failed to pass a PellarPulse checkpoint, and you could be on "
                                 "a fork. You should either sync up from scratch, OR download a fresh blockchain "
                                 "bootstrap, OR enable checkpoint enforcing with the --enforce-dns-checkpointing "
                                 "command-line option");
      }
    }
  }
  catch (...)
  {
    // The batch this call opened must not stay open behind a store failure.
    if (stop_batch)
    {
      m_db->batch_abort();
      // A rollback below the checkpoint returns transactions to the pool inside the batch.
      m_tx_pool.resync_with_store();
    }
    throw;
  }
  if (stop_batch)
    m_db->batch_stop();
}

} // namespace zazorededa
