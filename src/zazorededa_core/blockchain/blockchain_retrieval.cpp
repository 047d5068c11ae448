// Read-only lookups of main-chain blocks and stored transactions: blobs with their
// parsed objects, and the ids not found in a list of their own.
#include <mutex>

#include "orvik/log.h"
#include "zazorededa_basic/zazorededa_format_utils.h"
#include "zazorededa_core/blockchain/blockchain.h"

#define CHAIN_CAT "blockchain"

namespace zazorededa {

bool Blockchain::get_blocks(std::uint64_t start_offset, std::size_t count,
                            std::vector<std::pair<blobdata, block>>& blocks) const
{
  tools::checked_lock_guard<std::recursive_mutex> l(m_blockchain_lock);
  return get_blocks_locked(start_offset, count, blocks);
}

bool Blockchain::get_blocks_locked(std::uint64_t start_offset, std::size_t count,
                                   std::vector<std::pair<blobdata, block>>& blocks) const
{
  LOG_TRACE_CAT(CHAIN_CAT, "Blockchain::get_blocks");
  const std::uint64_t height = m_db->height();
  if (start_offset >= height)
    return false;
  blocks.reserve(blocks.size() + (height - start_offset));
  // Compared without forming start + count, which a caller's count may wrap.
  for (std::uint64_t h = start_offset; h - start_offset < count && h < height; ++h)
  {
    blocks.emplace_back(m_db->get_block_blob_from_height(h), block());
    if (!parse_and_validate_block_from_blob(blocks.back().first, blocks.back().second))
    {
      LOG_ERROR_CAT(CHAIN_CAT, "Invalid block");
      return false;
    }
  }
  return true;
}

bool Blockchain::get_blocks(std::uint64_t start_offset, std::size_t count,
                            std::vector<std::pair<blobdata, block>>& blocks, std::vector<blobdata>& txs) const
{
  LOG_TRACE_CAT(CHAIN_CAT, "Blockchain::get_blocks");
  tools::checked_lock_guard<std::recursive_mutex> l(m_blockchain_lock);
  if (start_offset >= m_db->height())
    return false;
  const std::size_t first = blocks.size();
  if (!get_blocks_locked(start_offset, count, blocks))
    return false;
  for (std::size_t i = first; i < blocks.size(); ++i)
  {
    std::vector<crypto::hash> missed;
    get_transactions_blobs_locked(blocks[i].second.tx_hashes, txs, missed);
    if (!missed.empty())
    {
      LOG_ERROR_CAT(CHAIN_CAT, "has missed transactions in own block in main blockchain");
      return false;
    }
  }
  return true;
}

bool Blockchain::get_blocks(const std::vector<crypto::hash>& block_ids,
                            std::vector<std::pair<blobdata, block>>& blocks,
                            std::vector<crypto::hash>& missed_bs) const
{
  tools::checked_lock_guard<std::recursive_mutex> l(m_blockchain_lock);
  return get_blocks_locked(block_ids, blocks, missed_bs);
}

bool Blockchain::get_blocks_locked(const std::vector<crypto::hash>& block_ids,
                                   std::vector<std::pair<blobdata, block>>& blocks,
                                   std::vector<crypto::hash>& missed_bs) const
{
  LOG_TRACE_CAT(CHAIN_CAT, "Blockchain::get_blocks");
  blocks.reserve(blocks.size() + block_ids.size());
  try
  {
    for (const crypto::hash& id : block_ids)
    {
      std::uint64_t height = 0;
      if (!m_db->block_exists(id, &height))
      {
        missed_bs.push_back(id);
        continue;
      }
      blocks.emplace_back(m_db->get_block_blob_from_height(height), block());
      if (!parse_and_validate_block_from_blob(blocks.back().first, blocks.back().second))
      {
        LOG_ERROR_CAT(CHAIN_CAT, "Invalid block: " << id);
        blocks.pop_back();
        missed_bs.push_back(id);
      }
    }
  }
  catch (const std::exception&)
  {
    return false;
  }
  return true;
}

bool Blockchain::get_split_transactions_blobs(
  const std::vector<crypto::hash>& txs_ids,
  std::vector<std::tuple<crypto::hash, blobdata, crypto::hash, blobdata>>& txs,
  std::vector<crypto::hash>& missed_txs) const
{
  LOG_TRACE_CAT(CHAIN_CAT, "Blockchain::get_split_transactions_blobs");
  tools::checked_lock_guard<std::recursive_mutex> l(m_blockchain_lock);
  txs.reserve(txs.size() + txs_ids.size());
  try
  {
    for (const crypto::hash& id : txs_ids)
    {
      blobdata pruned;
      if (!m_db->get_pruned_tx_blob(id, pruned))
      {
        missed_txs.push_back(id);
        continue;
      }
      txs.emplace_back(id, std::move(pruned), crypto::hash{}, blobdata());
      auto& entry = txs.back();
      // Version 1 has no prunable hash; its signatures are the prunable blob.
      if (!is_v1_tx(std::get<1>(entry)))
      {
        if (!m_db->get_prunable_tx_hash(id, std::get<2>(entry)))
        {
          LOG_ERROR_CAT(CHAIN_CAT, "Prunable data hash not found for " << id);
          return false;
        }
      }
      // Pruned away here: the entry goes out without it.
      if (!m_db->get_prunable_tx_blob(id, std::get<3>(entry)))
        std::get<3>(entry).clear();
    }
  }
  catch (const std::exception&)
  {
    return false;
  }
  return true;
}

bool Blockchain::get_transactions(const std::vector<crypto::hash>& txs_ids, std::vector<transaction>& txs,
                                  std::vector<crypto::hash>& missed_txs, bool pruned) const
{
  LOG_TRACE_CAT(CHAIN_CAT, "Blockchain::get_transactions");
  tools::checked_lock_guard<std::recursive_mutex> l(m_blockchain_lock);
  txs.reserve(txs.size() + txs_ids.size());
  try
  {
    for (const crypto::hash& id : txs_ids)
    {
      blobdata blob;
      const bool found = pruned ? m_db->get_pruned_tx_blob(id, blob) : m_db->get_tx_blob(id, blob);
      if (!found)
      {
        missed_txs.push_back(id);
        continue;
      }
      txs.emplace_back();
      const bool parsed = pruned ? parse_and_validate_tx_base_from_blob(blob, txs.back())
                                 : parse_and_validate_tx_from_blob(blob, txs.back());
      if (!parsed)
      {
        LOG_ERROR_CAT(CHAIN_CAT, "Invalid transaction");
        return false;
      }
    }
  }
  catch (const std::exception&)
  {
    return false;
  }
  return true;
}

} // namespace zazorededa
