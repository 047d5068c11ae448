// Rescans: forgetting the scanned state and scanning the chain again (hard, soft, soft
// keeping the key images), and asking the daemon which owned outputs are spent.
#include <algorithm>
#include <stdexcept>
#include <string>

#include "orvik/hex.h"
#include "orvik/log.h"

#include "orvik/span.h"
#include "rpc/core_rpc_server_commands_defs.h"
#include "wallet/engine/vivero2.h"
#include "zazorededa_basic/money.h"
#include "zazorededa_basic/zazorededa_format_utils.h"

namespace tools
{
namespace
{
constexpr std::size_t spent_status_batch = 1000;
} // namespace

void vivero2::rescan_blockchain(bool hard, bool refresh, bool keep_key_images)
{
  if (hard && keep_key_images)
  {
    LOG_ERROR_CAT(WALLET_LOG_CATEGORY, "Cannot preserve key images on hard rescan");
    throw std::runtime_error("Cannot preserve key images on hard rescan");
  }
  const std::uint64_t transfers_cnt = m_transfers.size();
  crypto::hash transfers_hash{};

  if (hard)
  {
    clear();
    setup_new_blockchain();
  }
  else
  {
    if (keep_key_images && refresh)
      hash_m_transfers(transfers_cnt, transfers_hash);
    clear_soft(keep_key_images);
  }

  if (refresh)
  {
    this->refresh(false);
    restore_detached_destinations();
  }
  if (refresh && keep_key_images)
    finish_rescan_bc_keep_key_images(transfers_cnt, transfers_hash);
}

void vivero2::clear_soft(bool keep_key_images)
{
  m_blockchain.clear();
  m_transfers.clear();
  if (!keep_key_images)
    m_key_images.clear();
  m_pub_keys.clear();
  m_unconfirmed_txs.clear();
  m_payments.clear();
  m_confirmed_txs.clear();
  m_pool_payments.clear();
  m_seen_pool_txids[0].clear();
  m_seen_pool_txids[1].clear();
  m_pool_snapshot_time = 0;
  m_skip_to_height = 0;
  reset_background_sync_data(m_background_sync_state);

  zazorededa::block b;
  generate_genesis(b);
  m_blockchain.push_back(zazorededa::get_block_hash(b));
  m_latest_block_reward = zazorededa::get_outs_money_amount(b.miner_tx);
  scan_genesis_transaction_if_owned();
}

void vivero2::finish_rescan_bc_keep_key_images(std::uint64_t transfer_height, const crypto::hash& hash)
{
  crypto::hash current{};
  if (m_transfers.size() < transfer_height || (hash_m_transfers(transfer_height, current), current != hash))
  {
    clear_soft(false);
    WALLET_THROW_IF(true, error::wallet_internal_error, "Transfers changed during rescan, soft or hard rescan is needed");
  }
  for (const auto& entry : m_key_images)
  {
    WALLET_THROW_IF(entry.second >= m_transfers.size(), error::wallet_internal_error,
                    "Key images cache contains illegal transfer offset");
    m_transfers[entry.second].m_key_image = entry.first;
    m_transfers[entry.second].m_key_image_known = true;
  }
}

void vivero2::rescan_spent()
{
  const std::size_t n_transfers = m_transfers.size();
  std::vector<std::uint64_t> spent_status;
  spent_status.reserve(n_transfers);

  // Every answer is collected before any mark changes, so a failed batch changes nothing.
  for (std::size_t start = 0; start < n_transfers; start += spent_status_batch)
  {
    const std::size_t n_outputs = std::min(n_transfers - start, spent_status_batch);
    LOG_DEBUG_CAT(WALLET_LOG_CATEGORY, "Calling is_key_image_spent on " << start << " - " << (start + n_outputs - 1)
                                                                   << ", out of " << n_transfers);
    zazorededa::COMMAND_RPC_IS_KEY_IMAGE_SPENT::request req{};
    zazorededa::COMMAND_RPC_IS_KEY_IMAGE_SPENT::response daemon_resp{};
    for (std::size_t i = start; i < start + n_outputs; ++i)
      req.key_images.push_back(orvik::to_hex::bytes_of(m_transfers[i].m_key_image));
    m_daemon_door.call(
      json_call{"/is_key_image_spent", "is_key_image_spent"}, req, daemon_resp,
      [&] {
        WALLET_THROW_IF(daemon_resp.status != zazorededa::CORE_RPC_STATUS_OK, error::is_key_image_spent_error,
                        get_rpc_status(daemon_resp.status));
      },
      [&] {
        WALLET_THROW_IF(daemon_resp.spent_status.size() != n_outputs, error::wallet_internal_error,
                        "daemon returned wrong response for is_key_image_spent, wrong amounts count = " +
                          std::to_string(daemon_resp.spent_status.size()) + ", expected " +
                          std::to_string(n_outputs));
        return n_outputs * 0.01;
      });
    spent_status.insert(spent_status.end(), daemon_resp.spent_status.begin(), daemon_resp.spent_status.end());
  }

  for (std::size_t i = 0; i < n_transfers; ++i)
  {
    transfer_details& td = m_transfers[i];
    if (!td.m_key_image_known || td.m_key_image_partial)
      continue;
    const bool daemon_says_spent = spent_status[i] != 0;
    if (td.m_spent == daemon_says_spent)
      continue;
    if (td.m_spent)
    {
      LOG_WARNING_CAT(WALLET_LOG_CATEGORY, "Marking output " << i << "(<" << orvik::to_hex::bytes_of(td.m_key_image)
                                                        << ">) as unspent, it was marked as spent");
      set_unspent(i);
      td.m_spent_height = 0;
    }
    else
    {
      LOG_WARNING_CAT(WALLET_LOG_CATEGORY, "Marking output " << i << "(<" << orvik::to_hex::bytes_of(td.m_key_image)
                                                        << ">) as spent, it was marked as unspent");
      set_spent(i, td.m_spent_height);
    }
  }
}
} // namespace tools
