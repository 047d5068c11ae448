// Taking blocks off the top of the main chain, and assembling a side branch from the
// stored alternative blocks.
#include <mutex>
#include <stdexcept>

#include "common/system.h"
#include "crypto/rx-slow-hash.h"
#include "orvik/log.h"
#include "zazorededa_basic/zazorededa_format_utils.h"
#include "zazorededa_core/blockchain/blockchain.h"
#include "zazorededa_core/blockchain/blockchain_internal.h"
#include "zazorededa_core/pool/tx_pool.h"

#define CHAIN_CAT "blockchain"

namespace zazorededa {

namespace {

// Blocks above version 16 belong to the fork-native era.
constexpr std::uint8_t LAST_LEGACY_BLOCK_VERSION = 16;
// RandomX proof of work from fork version 12 on.

difficulty_type stored_cumulative_difficulty(const alt_block_data_t& d)
{
  return (difficulty_type(d.cumulative_difficulty_high) << 64) + d.cumulative_difficulty_low;
}

} // namespace

block Blockchain::pop_block_from_blockchain()
{
  tools::checked_lock_guard<std::recursive_mutex> l(m_blockchain_lock);
  return pop_block_from_blockchain_locked();
}

block Blockchain::pop_block_from_blockchain_locked()
{
  LOG_TRACE_CAT(CHAIN_CAT, "Blockchain::pop_block_from_blockchain");

  m_difficulty_window_height = 0;
  m_difficulty_window_reset = true;

  if (m_db->height() < 2)
  {
    LOG_ERROR_CAT(CHAIN_CAT, "Cannot pop the genesis block");
    throw std::runtime_error("Cannot pop the genesis block");
  }

  const std::uint8_t version_before = m_hardfork->get_current_version();

  block popped;
  std::vector<transaction> txs;
  try
  {
    m_db->pop_block(popped, txs);
  }
  catch (const std::exception& e)
  {
    LOG_ERROR_CAT(CHAIN_CAT, "Error popping block from blockchain: " << e.what());
    throw;
  }
  catch (...)
  {
    LOG_ERROR_CAT(CHAIN_CAT, "Error popping block from blockchain, throwing!");
    throw;
  }

  const bool native_block = m_tvrl_native_chain && popped.major_version > LAST_LEGACY_BLOCK_VERSION;
  if (native_block)
    m_hardfork->init();
  else
    m_hardfork->on_block_popped(1);

  if (m_tvrl_branch_switching)
  {
    m_blocks_longhash_table.clear();
    m_scan_table.clear();
    invalidate_block_template_cache();
    return popped;
  }

  std::size_t pruned = 0;
  const std::uint8_t pool_version = m_hardfork->get_ideal_version(m_db->height());
  for (transaction& tx : txs)
  {
    if (tx.pruned)
    {
      ++pruned;
      continue;
    }
    if (is_coinbase(tx) || native_block)
      continue;
    tx_verification_context tvc{};
    if (!m_tx_pool.add_tx(tx, tvc, relay_method::in_block, true, pool_version, pool_version))
      LOG_ERROR_CAT(CHAIN_CAT, "Error returning transaction to tx_pool");
  }
  if (pruned != 0)
    LOG_WARNING_CAT(CHAIN_CAT, pruned << " pruned txes could not be added back to the txpool");

  m_blocks_longhash_table.clear();
  m_scan_table.clear();

  std::uint64_t top_height = 0;
  const crypto::hash top_id = get_tail_id_locked(top_height);
  m_tx_pool.on_blockchain_dec(top_height, top_id);
  invalidate_block_template_cache();

  const std::uint8_t version_after = m_hardfork->get_current_version();
  if (version_after != version_before)
  {
    LOG_INFO_CAT(CHAIN_CAT, "Validating txpool for v" << unsigned(version_after));
    m_tx_pool.validate(version_after);
  }
  return popped;
}

void Blockchain::pop_blocks(std::uint64_t nblocks)
{
  LOG_TRACE_CAT(CHAIN_CAT, "Blockchain::pop_blocks");
  tools::checked_lock_guard<std::recursive_mutex> pool_lock(m_tx_pool.pool_lock());
  blockchain_detail::sleep_for_test_lock_delay();
  tools::checked_lock_guard<std::recursive_mutex> l(m_blockchain_lock);

  const bool stop_batch = m_db->batch_start(0, 0);
  const std::uint64_t limit_before = m_block_weight_limit;
  const std::uint64_t median_before = m_block_weight_median;
  const std::uint64_t long_term_before = m_long_term_median_weight;
  // Undoes every pop of this call; the fork state is rebuilt from the restored store and
  // the weight limit is the one that goes with it.
  const auto undo_pops = [&]() {
    if (!stop_batch)
      return;
    m_db->batch_abort();
    // The popped blocks' transactions went back to the pool inside the batch.
    m_tx_pool.resync_with_store();
    m_block_weight_limit = limit_before;
    m_block_weight_median = median_before;
    m_long_term_median_weight = long_term_before;
    if (m_tvrl_native_chain)
      rescan_tvrl_tip();
    else
      m_hardfork->init();
  };

  std::uint64_t i = 0;
  try
  {
    const std::uint64_t h = m_db->height();
    if (h != 0 && nblocks > h - 1)
      nblocks = h - 1;
    for (; i < nblocks; ++i)
      pop_block_from_blockchain_locked();
  }
  catch (const std::exception& e)
  {
    LOG_ERROR_CAT(CHAIN_CAT, "Error when popping blocks after processing " << i << " blocks: " << e.what());
    undo_pops();
    throw;
  }

  // The pops stay only with the limit that goes with them: a failed update undoes the
  // batch this call began, so the store is left as it was found.
  bool updated = false;
  try
  {
    updated = update_next_cumulative_weight_limit();
  }
  catch (const std::exception& e)
  {
    LOG_ERROR_CAT(CHAIN_CAT, "Error updating next cumulative weight limit: " << e.what());
    undo_pops();
    throw;
  }
  if (!updated)
  {
    LOG_ERROR_CAT(CHAIN_CAT, "Error updating next cumulative weight limit");
    undo_pops();
    throw std::runtime_error("Error updating next cumulative weight limit");
  }

  if (stop_batch)
    m_db->batch_stop();

  if (m_hardfork->get_current_version() >= blockchain_detail::FIRST_RANDOMX_VERSION)
  {
    const std::uint64_t seed_height = rx_seedheight(m_db->height());
    const crypto::hash seed = get_block_id_by_height(seed_height);
    rx_set_main_seedhash(seed.data, tools::get_max_concurrency());
  }
}

void Blockchain::flush_invalid_blocks()
{
  LOG_TRACE_CAT(CHAIN_CAT, "Blockchain::flush_invalid_blocks");
  tools::checked_lock_guard<std::recursive_mutex> l(m_blockchain_lock);
  m_invalid_blocks.clear();
}

bool Blockchain::build_alt_chain(const crypto::hash& prev_id, std::list<block_extended_info>& alt_chain,
                                 std::vector<std::uint64_t>& timestamps, block_verification_context&) const
{
  alt_block_data_t data{};
  blobdata blob;
  bool found = m_db->get_alt_block(prev_id, &data, &blob);
  timestamps.clear();
  while (found)
  {
    block_extended_info bei;
    if (!parse_and_validate_block_from_blob(blob, bei.blk))
    {
      LOG_ERROR_CAT(CHAIN_CAT, "Failed to parse alt block");
      return false;
    }
    bei.height = data.height;
    bei.block_cumulative_weight = data.cumulative_weight;
    bei.cumulative_difficulty = stored_cumulative_difficulty(data);
    bei.already_generated_coins = data.already_generated_coins;
    timestamps.push_back(bei.blk.timestamp);
    const crypto::hash parent = bei.blk.prev_id;
    alt_chain.push_front(std::move(bei));
    blob.clear();
    found = m_db->get_alt_block(parent, &data, &blob);
  }

  if (!alt_chain.empty())
  {
    const block_extended_info& front = alt_chain.front();
    if (front.height >= m_db->height())
    {
      LOG_ERROR_CAT(CHAIN_CAT, "main blockchain wrong height");
      return false;
    }
    if (!m_db->block_exists(front.blk.prev_id))
    {
      LOG_ERROR_CAT(CHAIN_CAT, "alternate chain does not appear to connect to main chain...");
      return false;
    }
    if (m_db->get_block_hash_from_height(front.height - 1) != front.blk.prev_id)
    {
      LOG_ERROR_CAT(CHAIN_CAT, "alternative chain has wrong connection to main chain");
      return false;
    }
    complete_timestamps_vector_locked(m_db->get_block_height(front.blk.prev_id), timestamps);
    return true;
  }

  if (!m_db->block_exists(prev_id))
  {
    LOG_ERROR_CAT(CHAIN_CAT, "internal error: broken imperative condition: parent_in_main");
    return false;
  }
  complete_timestamps_vector_locked(m_db->get_block_height(prev_id), timestamps);
  return true;
}

} // namespace zazorededa
