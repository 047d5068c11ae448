// Answers a peer's request for blocks by id with the blocks and their transactions.
#include <mutex>

#include "blockchain_db/locked_txn.h"
#include "common/pruning.h"
#include "orvik/log.h"
#include "zazorededa_basic/zazorededa_format_utils.h"
#include "zazorededa_core/blockchain/blockchain.h"

#define CHAIN_CAT "blockchain"

namespace zazorededa {

bool Blockchain::handle_get_objects(NOTIFY_REQUEST_GET_OBJECTS::request& arg, NOTIFY_RESPONSE_GET_OBJECTS::request& rsp)
{
  LOG_TRACE_CAT(CHAIN_CAT, "Blockchain::handle_get_objects");
  tools::checked_lock_guard<std::recursive_mutex> l(m_blockchain_lock);
  // One snapshot for the height, the blocks and their transactions.
  db_rtxn_guard rtxn(m_db);
  rsp.current_blockchain_height = get_current_blockchain_height();

  // A store fault stops the lookup at that id; what was found before it is served.
  std::vector<std::pair<blobdata, block>> blocks;
  get_blocks_locked(arg.blocks, blocks, rsp.missed_ids);

  const std::uint32_t pruning_seed = m_db->get_blockchain_pruning_seed();
  for (auto& bl : blocks)
  {
    rsp.blocks.emplace_back();
    block_complete_entry& entry = rsp.blocks.back();
    entry.pruned = arg.prune;
    std::vector<crypto::hash> missed_tx_ids;
    get_transactions_blobs_locked(bl.second.tx_hashes, entry.txs, missed_tx_ids, arg.prune);
    if (!missed_tx_ids.empty())
    {
      const std::uint64_t block_height = get_block_height(bl.second);
      if (tools::has_unpruned_block(block_height, rsp.current_blockchain_height, pruning_seed))
      {
        LOG_ERROR_CAT(CHAIN_CAT, "Error retrieving blocks, missed " << missed_tx_ids.size()
                                                                     << " transactions for block with hash: "
                                                                     << get_block_hash(bl.second) << std::endl);
      }
      rsp.missed_ids.insert(rsp.missed_ids.end(), missed_tx_ids.begin(), missed_tx_ids.end());
      return false;
    }
    entry.block = std::move(bl.first);
  }
  return true;
}

} // namespace zazorededa
