// Stored transactions for peers and clients: whole or pruned blobs by id, the amount
// output indices of one or several consecutive transactions, and the version read
// from a blob.
#include <mutex>
#include <stdexcept>

#include "orvik/log.h"
#include "zazorededa_basic/zazorededa_format_utils.h"
#include "zazorededa_core/blockchain/blockchain.h"

#define CHAIN_CAT "blockchain"

namespace zazorededa {

namespace {

bool fill(BlockchainDB* db, const crypto::hash& tx_hash, blobdata& blob, bool pruned)
{
  if (pruned)
  {
    if (!db->get_pruned_tx_blob(tx_hash, blob))
    {
      LOG_DEBUG_CAT(CHAIN_CAT, "Pruned transaction blob not found for " << tx_hash);
      return false;
    }
  }
  else if (!db->get_tx_blob(tx_hash, blob))
  {
    LOG_DEBUG_CAT(CHAIN_CAT, "Transaction blob not found for " << tx_hash);
    return false;
  }
  return true;
}

bool fill(BlockchainDB* db, const crypto::hash& tx_hash, tx_blob_entry& entry, bool pruned)
{
  if (!fill(db, tx_hash, entry.blob, pruned))
    return false;
  if (pruned)
  {
    // Version-1 transactions travel whole: they have no prunable hash to send instead.
    if (is_v1_tx(entry.blob))
    {
      blobdata prunable;
      if (!db->get_prunable_tx_blob(tx_hash, prunable))
      {
        LOG_DEBUG_CAT(CHAIN_CAT, "Prunable transaction blob not found for " << tx_hash);
        return false;
      }
      entry.blob.append(prunable);
      entry.prunable_hash = crypto::hash{};
    }
    else if (!db->get_prunable_tx_hash(tx_hash, entry.prunable_hash))
    {
      LOG_DEBUG_CAT(CHAIN_CAT, "Prunable transaction data hash not found for " << tx_hash);
      return false;
    }
  }
  return true;
}

template <typename Entry>
bool get_blobs(BlockchainDB* db, const std::vector<crypto::hash>& txs_ids, std::vector<Entry>& txs,
               std::vector<crypto::hash>& missed_txs, bool pruned)
{
  txs.reserve(txs.size() + txs_ids.size());
  try
  {
    for (const crypto::hash& id : txs_ids)
    {
      Entry entry{};
      if (fill(db, id, entry, pruned))
        txs.push_back(std::move(entry));
      else
        missed_txs.push_back(id);
    }
  }
  catch (const std::exception&)
  {
    return false;
  }
  return true;
}

} // namespace

bool Blockchain::get_transactions_blobs(const std::vector<crypto::hash>& txs_ids, std::vector<blobdata>& txs,
                                        std::vector<crypto::hash>& missed_txs, bool pruned) const
{
  tools::checked_lock_guard<std::recursive_mutex> l(m_blockchain_lock);
  return get_transactions_blobs_locked(txs_ids, txs, missed_txs, pruned);
}

bool Blockchain::get_transactions_blobs_locked(const std::vector<crypto::hash>& txs_ids, std::vector<blobdata>& txs,
                                               std::vector<crypto::hash>& missed_txs, bool pruned) const
{
  LOG_TRACE_CAT(CHAIN_CAT, "Blockchain::get_transactions_blobs");
  return get_blobs(m_db, txs_ids, txs, missed_txs, pruned);
}

bool Blockchain::get_transactions_blobs(const std::vector<crypto::hash>& txs_ids, std::vector<tx_blob_entry>& txs,
                                        std::vector<crypto::hash>& missed_txs, bool pruned) const
{
  tools::checked_lock_guard<std::recursive_mutex> l(m_blockchain_lock);
  return get_transactions_blobs_locked(txs_ids, txs, missed_txs, pruned);
}

bool Blockchain::get_transactions_blobs_locked(const std::vector<crypto::hash>& txs_ids,
                                               std::vector<tx_blob_entry>& txs,
                                               std::vector<crypto::hash>& missed_txs, bool pruned) const
{
  LOG_TRACE_CAT(CHAIN_CAT, "Blockchain::get_transactions_blobs");
  return get_blobs(m_db, txs_ids, txs, missed_txs, pruned);
}

bool Blockchain::get_tx_outputs_gindexs(const crypto::hash& tx_id, std::vector<std::uint64_t>& indexs) const
{
  LOG_TRACE_CAT(CHAIN_CAT, "Blockchain::get_tx_outputs_gindexs");
  tools::checked_lock_guard<std::recursive_mutex> l(m_blockchain_lock);
  std::uint64_t tx_index;
  if (!m_db->tx_exists(tx_id, tx_index))
  {
    LOG_ERROR_CAT("verify", "get_tx_outputs_gindexs failed to find transaction with id = " << tx_id);
    return false;
  }
  std::vector<std::vector<std::uint64_t>> lists = m_db->get_tx_amount_output_indices(tx_index, 1);
  if (lists.size() != 1)
  {
    LOG_ERROR_CAT(CHAIN_CAT, "Wrong indices size");
    return false;
  }
  indexs = std::move(lists.front());
  return true;
}

bool Blockchain::get_tx_outputs_gindexs(const crypto::hash& tx_id, std::size_t n_txes,
                                        std::vector<std::vector<std::uint64_t>>& indexs) const
{
  LOG_TRACE_CAT(CHAIN_CAT, "Blockchain::get_tx_outputs_gindexs");
  tools::checked_lock_guard<std::recursive_mutex> l(m_blockchain_lock);
  std::uint64_t tx_index;
  if (!m_db->tx_exists(tx_id, tx_index))
  {
    LOG_ERROR_CAT("verify", "get_tx_outputs_gindexs failed to find transaction with id = " << tx_id);
    return false;
  }
  indexs = m_db->get_tx_amount_output_indices(tx_index, n_txes);
  if (indexs.size() != n_txes)
  {
    LOG_ERROR_CAT(CHAIN_CAT, "Wrong indexs size");
    return false;
  }
  return true;
}

std::uint64_t get_transaction_version(const blobdata& blob)
{
  if (blob.empty())
    throw std::runtime_error("Internal error getting transaction version");
  std::uint64_t version = 0;
  unsigned shift = 0;
  for (std::size_t i = 0; i < blob.size(); ++i, shift += 7)
  {
    const std::uint8_t byte = static_cast<std::uint8_t>(blob[i]);
    if (i > 0 && byte == 0)
      throw std::runtime_error("Internal error getting transaction version");
    if (shift == 63 && byte > 1)
      throw std::runtime_error("Internal error getting transaction version");
    version |= std::uint64_t(byte & 0x7f) << shift;
    if (!(byte & 0x80))
      break;
  }
  return version;
}

} // namespace zazorededa
