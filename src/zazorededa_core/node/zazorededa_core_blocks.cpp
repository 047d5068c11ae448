// Blocks into the core: downloaded batches, single blocks outside a batch and blocks
// the own miner found, handed to the manager; found blocks are relayed to peers.
#include "zazorededa_core/node/zazorededa_core.h"

#include <stdexcept>

#include "orvik/hex.h"
#include "orvik/log.h"
#include "zazorededa_basic/zazorededa_format_utils.h"

#define CORE_CAT "cn"

namespace zazorededa {

block_complete_entry get_block_complete_entry(block& b, tx_memory_pool& pool)
{
  block_complete_entry bce;
  bce.block = block_to_blob(b);
  bce.pruned = false;
  bce.block_weight = 0;
  for (const crypto::hash& tx_hash : b.tx_hashes)
  {
    blobdata txblob;
    if (!pool.get_transaction(tx_hash, txblob, relay_category::all))
    {
      LOG_ERROR_CAT(CORE_CAT, "Transaction not found in pool");
      throw std::runtime_error("Transaction not found in pool");
    }
    bce.txs.push_back(tx_blob_entry{txblob, crypto::hash{}});
  }
  return bce;
}

bool core::prepare_handle_incoming_blocks(const std::vector<block_complete_entry>& blocks_entry,
                                          std::vector<block>& blocks)
{
  m_incoming_tx_lock.lock();
  try
  {
    if (m_blockchain.prepare_handle_incoming_blocks(blocks_entry, blocks))
      return true; // the lock stays held until the clean-up
  }
  catch (const std::exception& e)
  {
    LOG_ERROR_CAT(CORE_CAT, "Failed prepare handle incoming blocks: " << e.what());
  }
  catch (...)
  {
    LOG_ERROR_CAT(CORE_CAT, "Failed prepare handling incoming blocks");
  }
  cleanup_handle_incoming_blocks(false);
  return false;
}

bool core::cleanup_handle_incoming_blocks(bool force_sync)
{
  bool success = false;
  try
  {
    success = m_blockchain.cleanup_handle_incoming_blocks(force_sync);
  }
  catch (...)
  {
  }
  m_incoming_tx_lock.unlock();
  return success;
}

bool core::check_incoming_block_size(const blobdata& block_blob) const
{
  // A block never weighs less than its blob is long; the 100 bytes cover the blob's
  // own framing.
  if (block_blob.size() > m_blockchain.get_current_cumulative_block_weight_limit() + 100)
  {
    LOG_INFO_CAT(CORE_CAT, "WRONG BLOCK BLOB, sanity check failed on size " << block_blob.size() << ", rejected");
    return false;
  }
  return true;
}

bool core::add_new_block(const block& b, block_verification_context& bvc, pool_supplement& extra_block_txs)
{
  return m_blockchain.add_new_block(b, bvc, extra_block_txs);
}

bool core::handle_incoming_block(const blobdata& block_blob, const block* b, block_verification_context& bvc,
                                 pool_supplement& extra_block_txs, bool update_miner_blocktemplate)
{
  try
  {
    bvc = block_verification_context{};
    if (!check_incoming_block_size(block_blob))
    {
      bvc.m_verification_failed = true;
      return false;
    }

    block lb;
    if (b == nullptr)
    {
      crypto::hash block_hash;
      if (!parse_and_validate_block_from_blob(block_blob, lb, &block_hash))
      {
        LOG_INFO_CAT(CORE_CAT, "Failed to parse and validate new block");
        bvc.m_verification_failed = true;
        return false;
      }
      b = &lb;
    }
    add_new_block(*b, bvc, extra_block_txs);
    if (update_miner_blocktemplate && bvc.m_added_to_main)
      update_miner_block_template();
    return true;
  }
  catch (const std::exception& e)
  {
    LOG_ERROR_CAT(CORE_CAT, "Exception at [" << "core::handle_incoming_block()" << "], what=" << e.what());
  }
  catch (...)
  {
    LOG_ERROR_CAT(CORE_CAT, "Exception at [" << "core::handle_incoming_block()" << "], generic exception \"...\"");
  }
  return false;
}

bool core::handle_incoming_block(const blobdata& block_blob, const block* b, block_verification_context& bvc,
                                 bool update_miner_blocktemplate)
{
  pool_supplement ps{};
  return handle_incoming_block(block_blob, b, bvc, ps, update_miner_blocktemplate);
}

bool core::handle_single_incoming_block(const blobdata& block_blob, const block* b, block_verification_context& bvc,
                                        pool_supplement& extra_block_txs, bool update_miner_blocktemplate)
{
  std::uint64_t bytes = block_blob.size();
  for (const auto& entry : extra_block_txs.txs_by_id)
    bytes += entry.second.second.size();

  tools::checked_lock_guard<std::recursive_mutex> lock(m_incoming_tx_lock);
  m_blockchain.prepare_handle_incoming_block_no_preprocess(bytes);
  bool res = false;
  try
  {
    res = handle_incoming_block(block_blob, b, bvc, extra_block_txs, update_miner_blocktemplate);
  }
  catch (...)
  {
    m_blockchain.cleanup_handle_incoming_blocks(false);
    throw;
  }
  if (!m_blockchain.cleanup_handle_incoming_blocks(false))
  {
    bvc.m_added_to_main = false;
    bvc.m_verification_failed = true;
    res = false;
  }
  return res;
}

bool core::handle_block_found(block& b, block_verification_context& bvc)
{
  bvc = block_verification_context{};
  m_miner.pause();

  std::vector<block_complete_entry> blocks;
  try
  {
    blocks.push_back(get_block_complete_entry(b, m_mempool));
  }
  catch (const std::exception&)
  {
    m_miner.resume();
    return false;
  }

  std::vector<block> pblocks;
  if (!prepare_handle_incoming_blocks(blocks, pblocks))
  {
    LOG_ERROR_CAT(CORE_CAT, "Block found, but failed to prepare to add");
    m_miner.resume();
    return false;
  }
  m_blockchain.add_new_block(b, bvc);
  if (!cleanup_handle_incoming_blocks(true))
  {
    bvc.m_added_to_main = false;
    bvc.m_verification_failed = true;
  }
  update_miner_block_template();
  m_miner.resume();

  if (bvc.m_verification_failed)
  {
    LOG_ERROR_CAT(CORE_CAT, "mined block failed verification");
    return false;
  }
  if (bvc.m_added_to_main)
  {
    NOTIFY_NEW_FLUFFY_BLOCK::request arg{};
    arg.current_blockchain_height = m_blockchain.get_current_blockchain_height();

    std::vector<crypto::hash> missed_txs;
    for (const crypto::hash& tx_hash : b.tx_hashes)
      if (!m_blockchain.have_tx(tx_hash))
        missed_txs.push_back(tx_hash);

    if (!missed_txs.empty())
    {
      if (m_blockchain.get_block_id_by_height(get_block_height(b)) != get_block_hash(b))
      {
        LOG_INFO_CAT(CORE_CAT,
                     "Block found but, seems that reorganize just happened after that, do not relay this block");
        return true;
      }
      LOG_ERROR_CAT(CORE_CAT, "can't find some transactions in found block:"
                                << get_block_hash(b) << " b.tx_hashes.size()=" << b.tx_hashes.size()
                                << ", missed_txs.size()" << missed_txs.size());
      return false;
    }

    arg.b.block = block_to_blob(b);
    zazorededa_connection_context exclude_context{};
    m_protocol->relay_block(arg, exclude_context);
  }
  return true;
}

} // namespace zazorededa
