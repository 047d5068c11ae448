// Undoing what the wallet learnt from blocks that left the daemon's chain.
#include <string>

#include "orvik/hex.h"
#include "orvik/log.h"
#include "wallet/engine/vivero2.h"
#include "wallet/sync/chain_helpers.h"

namespace tools
{
namespace
{
}

vivero2::detached_blockchain_data vivero2::detach_blockchain(std::uint64_t height, output_tracker_map* output_tracker_cache)
{
  detached_blockchain_data dbd;
  LOG_WARNING_CAT(WALLET_LOG_CATEGORY, "Detaching blockchain on height " << height);

  // Spends recorded from height on are undone, also on outputs removed below.
  for (std::size_t i = 0; i < m_transfers.size(); ++i)
  {
    transfer_details& td = m_transfers[i];
    if (td.m_spent && td.m_spent_height >= height)
    {
      LOG_INFO_CAT(WALLET_LOG_CATEGORY, "Resetting spent/frozen status for output " << i << ": " << td.m_key_image);
      set_unspent(i);
      td.m_frozen = false;
    }
  }

  for (transfer_details& td : m_transfers)
    while (!td.m_uses.empty() && td.m_uses.back().first >= height)
      td.m_uses.pop_back();

  auto& synced = m_background_sync_state.txs;
  for (auto it = synced.begin(); it != synced.end();)
  {
    if (it->second.height >= height)
      it = synced.erase(it);
    else
      ++it;
  }

  if (output_tracker_cache)
    output_tracker_cache->clear();

  std::size_t first_removed = m_transfers.size();
  for (std::size_t i = 0; i < m_transfers.size(); ++i)
  {
    if (m_transfers[i].m_block_height >= height)
    {
      first_removed = i;
      break;
    }
  }

  for (std::size_t i = first_removed; i < m_transfers.size(); ++i)
  {
    const transfer_details& td = m_transfers[i];
    if (!td.m_key_image_known || td.m_key_image_partial)
      continue;
    const auto it_ki = m_key_images.find(td.m_key_image);
    WALLET_THROW_IF(it_ki == m_key_images.end(), error::wallet_internal_error,
                    "key image not found: index " + std::to_string(i) + ", ki " +
                      orvik::to_hex::string(orvik::as_byte_span(td.m_key_image)) + ", " +
                      std::to_string(m_key_images.size()) + " key images known");
    m_key_images.erase(it_ki);
  }

  for (std::size_t i = first_removed; i < m_transfers.size(); ++i)
  {
    const auto it_pk = m_pub_keys.find(m_transfers[i].get_public_key());
    WALLET_THROW_IF(it_pk == m_pub_keys.end(), error::wallet_internal_error, "public key not found");
    m_pub_keys.erase(it_pk);
  }

  const std::size_t transfers_detached = m_transfers.size() - first_removed;
  for (std::size_t i = first_removed; i < m_transfers.size(); ++i)
    dbd.detached_tx_hashes.insert(m_transfers[i].m_txid);
  LOG_DEBUG_CAT(WALLET_LOG_CATEGORY,
                transfers_detached << " transfers detached / expected " << dbd.detached_tx_hashes.size());
  m_transfers.erase(m_transfers.begin() + first_removed, m_transfers.end());

  dbd.original_chain_size = m_blockchain.size();
  std::uint64_t blocks_detached = 0;
  if (height >= m_blockchain.offset())
  {
    for (std::uint64_t h = height; h < m_blockchain.size(); ++h)
      dbd.detached_blockchain.push_back(m_blockchain[h]);
    blocks_detached = m_blockchain.size() > height ? m_blockchain.size() - height : 0;
    if (height < m_blockchain.size())
      m_blockchain.crop(height);
    LOG_DEBUG_CAT(WALLET_LOG_CATEGORY,
                  blocks_detached << " blocks detached / expected " << dbd.detached_blockchain.size());
  }

  for (auto it = m_payments.begin(); it != m_payments.end();)
  {
    if (it->second.m_block_height >= height)
    {
      dbd.detached_tx_hashes.insert(it->second.m_tx_hash);
      it = m_payments.erase(it);
    }
    else
      ++it;
  }

  for (auto it = m_confirmed_txs.begin(); it != m_confirmed_txs.end();)
  {
    if (it->second.m_block_height >= height)
    {
      dbd.detached_tx_hashes.insert(it->first);
      dbd.detached_confirmed_txs_dests[it->first] = std::move(it->second.m_dests);
      it = m_confirmed_txs.erase(it);
    }
    else
      ++it;
  }

  LOG_WARNING_CAT(WALLET_LOG_CATEGORY, "Detached blockchain on height " << height << ", transfers detached "
                                                                    << transfers_detached << ", blocks detached "
                                                                    << blocks_detached);
  return dbd;
}

void vivero2::handle_reorg(std::uint64_t height, output_tracker_map* output_tracker_cache)
{
  WALLET_THROW_IF(height < m_blockchain.offset() && m_blockchain.size() > m_blockchain.offset(),
                  error::wallet_internal_error, "Daemon claims reorg below last checkpoint");

  const detached_blockchain_data dbd = detach_blockchain(height, output_tracker_cache);

  if (m_background_syncing && m_background_sync_state.start_height > height)
    m_background_sync_state.start_height = height;

  if (m_event_receiver)
    m_event_receiver->on_reorg(height, dbd.detached_blockchain.size(), dbd.detached_tx_hashes.size());
}

void reattach_blockchain(hashchain& blockchain, vivero2::detached_blockchain_data& dbd)
{
  if (!dbd.detached_blockchain.empty())
  {
    LOG_WARNING_CAT(WALLET_LOG_CATEGORY, "Re-attaching " << dbd.detached_blockchain.size() << " blocks");
    for (std::uint64_t i = 0; i < dbd.detached_blockchain.size(); ++i)
      blockchain.push_back(dbd.detached_blockchain[i]);
  }
  WALLET_THROW_IF(blockchain.size() != dbd.original_chain_size, error::wallet_internal_error,
                  "Unexpected blockchain size after re-attaching");
}
} // namespace tools
