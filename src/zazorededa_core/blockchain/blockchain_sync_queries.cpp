// Both sides of the chain exchange with a peer: the own sparse history, the split point
// of a peer's list, and the ids, weights or blocks of the own main chain above it.
#include <algorithm>
#include <mutex>

#include "blockchain_db/locked_txn.h"
#include "common/pruning.h"
#include "orvik/log.h"
#include "zazorededa_core/blockchain/blockchain.h"

#define CHAIN_CAT "blockchain"

namespace zazorededa {

namespace {
constexpr std::size_t MAX_IDS_PER_CHAIN_ENTRY = 10000;
constexpr std::size_t DENSE_HISTORY_ENTRIES = 11;
constexpr std::size_t MIN_BLOCKS_PER_ANSWER = 3;
constexpr std::size_t MAX_BYTES_PER_ANSWER = 100 * 1024 * 1024;
constexpr std::size_t MAX_BLOCKS_RESERVED = 10000;
} // namespace

bool Blockchain::get_short_chain_history(std::list<crypto::hash>& ids, std::uint64_t& chain_height) const
{
  LOG_TRACE_CAT(CHAIN_CAT, "Blockchain::get_short_chain_history");
  tools::checked_lock_guard<std::recursive_mutex> l(m_blockchain_lock);
  const std::uint64_t sz = m_db->height();
  chain_height = sz;
  if (sz == 0)
    return true;
  db_rtxn_guard rtxn(m_db);
  std::uint64_t offset = 1, step = 1;
  for (std::size_t i = 0; offset < sz; ++i)
  {
    ids.push_back(m_db->get_block_hash_from_height(sz - offset));
    if (i + 1 < DENSE_HISTORY_ENTRIES)
      ++offset;
    else
    {
      step *= 2;
      offset += step;
    }
  }
  ids.push_back(m_db->get_block_hash_from_height(0));
  return true;
}

bool Blockchain::find_blockchain_supplement(const std::list<crypto::hash>& qblock_ids,
                                            std::uint64_t& split_height) const
{
  tools::checked_lock_guard<std::recursive_mutex> l(m_blockchain_lock);
  return find_blockchain_supplement_locked(qblock_ids, split_height);
}

bool Blockchain::find_blockchain_supplement_locked(const std::list<crypto::hash>& qblock_ids,
                                                   std::uint64_t& split_height) const
{
  LOG_TRACE_CAT(CHAIN_CAT, "Blockchain::find_blockchain_supplement");
  if (qblock_ids.empty())
  {
    LOG_ERROR_CAT("net.p2p", "Client sent wrong NOTIFY_REQUEST_CHAIN: m_block_ids.size()=" << qblock_ids.size()
                                                                                        << ", dropping connection");
    return false;
  }
  db_rtxn_guard rtxn(m_db);
  const crypto::hash genesis = m_db->get_block_hash_from_height(0);
  if (qblock_ids.back() != genesis)
  {
    LOG_ERROR_CAT("net.p2p", "Client sent wrong NOTIFY_REQUEST_CHAIN: genesis block mismatch: \nid: "
                               << qblock_ids.back() << ", \nexpected: " << genesis << ",\n dropping connection");
    return false;
  }
  for (const crypto::hash& id : qblock_ids)
  {
    try
    {
      std::uint64_t height = 0;
      if (m_db->block_exists(id, &height))
      {
        split_height = height;
        return true;
      }
    }
    catch (const std::exception&)
    {
      LOG_WARNING_CAT(CHAIN_CAT, "Non-critical error trying to find block by hash in BlockchainDB, hash: " << id);
      return false;
    }
  }
  LOG_ERROR_CAT(CHAIN_CAT, "Internal error handling connection, can't find split point");
  return false;
}

bool Blockchain::find_blockchain_supplement(const std::list<crypto::hash>& qblock_ids,
                                            std::vector<crypto::hash>& hashes, std::vector<std::uint64_t>* weights,
                                            std::uint64_t& start_height, std::uint64_t& current_height,
                                            bool clip_pruned) const
{
  tools::checked_lock_guard<std::recursive_mutex> l(m_blockchain_lock);
  return find_blockchain_supplement_locked(qblock_ids, hashes, weights, start_height, current_height, clip_pruned);
}

bool Blockchain::find_blockchain_supplement_locked(const std::list<crypto::hash>& qblock_ids,
                                                   std::vector<crypto::hash>& hashes,
                                                   std::vector<std::uint64_t>* weights,
                                                   std::uint64_t& start_height, std::uint64_t& current_height,
                                                   bool clip_pruned) const
{
  LOG_TRACE_CAT(CHAIN_CAT, "Blockchain::find_blockchain_supplement");
  if (!find_blockchain_supplement_locked(qblock_ids, start_height))
    return false;
  db_rtxn_guard rtxn(m_db);
  current_height = get_current_blockchain_height();
  std::uint64_t stop_height = current_height;
  if (clip_pruned)
  {
    const std::uint32_t seed = m_db->get_blockchain_pruning_seed();
    if (start_height < tools::get_next_unpruned_block_height(start_height, current_height, seed))
    {
      LOG_DEBUG_CAT(CHAIN_CAT, "We only have a pruned version of the common ancestor");
      return false;
    }
    stop_height = tools::get_next_pruned_block_height(start_height, current_height, seed);
  }
  const std::size_t wanted =
    static_cast<std::size_t>(std::min<std::uint64_t>(stop_height - start_height, MAX_IDS_PER_CHAIN_ENTRY));
  hashes.reserve(hashes.size() + wanted);
  if (weights)
    weights->reserve(weights->size() + wanted);
  std::size_t added = 0;
  for (std::uint64_t h = start_height; h < stop_height && added < MAX_IDS_PER_CHAIN_ENTRY; ++h, ++added)
  {
    hashes.push_back(m_db->get_block_hash_from_height(h));
    if (weights)
      weights->push_back(m_db->get_block_weight(h));
  }
  return true;
}

bool Blockchain::find_blockchain_supplement(const std::list<crypto::hash>& qblock_ids, bool clip_pruned,
                                            NOTIFY_RESPONSE_CHAIN_ENTRY::request_t& resp) const
{
  LOG_TRACE_CAT(CHAIN_CAT, "Blockchain::find_blockchain_supplement");
  tools::checked_lock_guard<std::recursive_mutex> l(m_blockchain_lock);
  const bool found = find_blockchain_supplement_locked(qblock_ids, resp.m_block_ids, &resp.m_block_weights,
                                                resp.start_height, resp.total_height, clip_pruned);
  if (found)
  {
    const difficulty_type work = m_db->get_block_cumulative_difficulty(resp.total_height - 1);
    resp.cumulative_difficulty = difficulty_low(work);
    resp.cumulative_difficulty_top64 = difficulty_high(work);
  }
  return found;
}

bool Blockchain::find_blockchain_supplement(std::uint64_t req_start_block, const std::list<crypto::hash>& qblock_ids,
                                            std::vector<BlockchainDB::block_entry>& blocks,
                                            std::uint64_t& total_height, std::uint64_t& start_height, bool pruned,
                                            bool get_miner_tx_hash, std::size_t max_block_count,
                                            std::size_t max_tx_count) const
{
  LOG_TRACE_CAT(CHAIN_CAT, "Blockchain::find_blockchain_supplement");
  tools::checked_lock_guard<std::recursive_mutex> l(m_blockchain_lock);
  if (req_start_block > 0)
  {
    if (req_start_block >= m_db->height())
      return false;
    start_height = req_start_block;
  }
  else if (!find_blockchain_supplement_locked(qblock_ids, start_height))
    return false;

  db_rtxn_guard rtxn(m_db);
  total_height = get_current_blockchain_height();
  const std::uint64_t reserve =
    std::min<std::uint64_t>({max_block_count, MAX_BLOCKS_RESERVED, total_height - start_height});
  blocks.reserve(blocks.size() + static_cast<std::size_t>(reserve));
  if (!m_db->get_blocks_from(start_height, MIN_BLOCKS_PER_ANSWER, max_block_count, max_tx_count, MAX_BYTES_PER_ANSWER,
                             blocks, pruned, true, get_miner_tx_hash))
  {
    LOG_ERROR_CAT(CHAIN_CAT, "Error getting blocks");
    return false;
  }
  return true;
}

} // namespace zazorededa
