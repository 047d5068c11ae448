// Rescans: forgetting the scanned state and scanning the chain again (hard, soft, soft
// keeping the key images), and asking the daemon which owned outputs are spent.
#include <algorithm>
#include <ctime>
#include <limits>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <variant>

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

void note_inputs(const zazorededa::transaction_prefix& tx, const crypto::hash& txid,
                 std::unordered_map<crypto::key_image, crypto::hash>& spender)
{
  for (const zazorededa::txin_v& in : tx.vin)
    if (const auto* to_key = std::get_if<zazorededa::txin_to_key>(&in))
      spender.emplace(to_key->k_image, txid);
}

// Which history row spends each key image: the confirmed ones and the pending ones apart.
struct spend_rows
{
  std::unordered_set<crypto::key_image> confirmed;
  std::unordered_map<crypto::key_image, crypto::hash> pending;

  spend_rows(const std::unordered_map<crypto::hash, tools::confirmed_transfer_details>& confirmed_txs,
             const std::unordered_map<crypto::hash, tools::unconfirmed_transfer_details>& unconfirmed_txs)
  {
    for (const auto& row : confirmed_txs)
    {
      for (const auto& ring : row.second.m_rings)
        confirmed.insert(ring.first);
      for (const zazorededa::txin_v& in : row.second.m_tx.vin)
        if (const auto* to_key = std::get_if<zazorededa::txin_to_key>(&in))
          confirmed.insert(to_key->k_image);
    }
    for (const auto& row : unconfirmed_txs)
      note_inputs(row.second.m_tx, row.first, pending);
  }
};
} // namespace

std::unordered_map<crypto::hash, std::pair<std::uint64_t, std::uint64_t>>
vivero2::find_mined_pending_spenders(const std::vector<found_spend>& found)
{
  std::unordered_map<crypto::hash, std::pair<std::uint64_t, std::uint64_t>> mined;
  const spend_rows rows(m_confirmed_txs, m_unconfirmed_txs);
  std::vector<crypto::hash> asked;
  std::unordered_set<crypto::hash> asked_set;
  for (const found_spend& f : found)
  {
    const auto pending = rows.pending.find(f.key_image);
    if (rows.confirmed.count(f.key_image) == 0 && pending != rows.pending.end() && asked_set.insert(pending->second).second)
      asked.push_back(pending->second);
  }
  if (asked.empty())
    return mined;
  zazorededa::COMMAND_RPC_GET_TRANSACTIONS::response res{};
  fetch_pruned_txs(
    asked, false,
    [&](bool r, const zazorededa::COMMAND_RPC_GET_TRANSACTIONS::response& reply) {
      throw_on_rpc_response_error(r, {}, reply.status, "gettransactions");
      WALLET_THROW_IF(reply.status != zazorededa::CORE_RPC_STATUS_OK, error::wallet_generic_rpc_error,
                      "gettransactions", reply.status);
    },
    res);
  // A pending transaction the daemon does not have in a block stays pending: its inputs
  // may have gone into another one.
  for (const zazorededa::COMMAND_RPC_GET_TRANSACTIONS::entry& e : res.txs)
  {
    zazorededa::transaction tx;
    crypto::hash id{};
    if (!e.in_pool && get_pruned_tx(e, asked_set, tx, id))
      mined[id] = {e.block_height, e.block_timestamp};
  }
  return mined;
}

void vivero2::record_found_spends(
  const std::vector<found_spend>& found,
  const std::unordered_map<crypto::hash, std::pair<std::uint64_t, std::uint64_t>>& mined)
{
  const spend_rows rows(m_confirmed_txs, m_unconfirmed_txs);
  std::vector<std::size_t> unknown_spender;
  for (const found_spend& f : found)
  {
    if (rows.confirmed.count(f.key_image) != 0)
      continue;
    const auto pending = rows.pending.find(f.key_image);
    const auto block = pending == rows.pending.end() ? mined.end() : mined.find(pending->second);
    if (block == mined.end())
    {
      if (f.newly_counted)
        unknown_spender.push_back(f.position);
      continue;
    }
    set_spent(f.position, block->second.first);
    const auto entry = m_unconfirmed_txs.find(pending->second);
    if (entry == m_unconfirmed_txs.end())
      continue;
    confirmed_transfer_details row(entry->second, block->second.first);
    row.m_timestamp = block->second.second;
    m_confirmed_txs.emplace(entry->first, std::move(row));
    m_unconfirmed_txs.erase(entry);
  }
  if (unknown_spender.empty())
    return;
  // Spends whose transaction is unknown (no change came back from it and the wallet did not
  // send it): one outgoing record under the all-zero id, at the height where the spend was
  // found, so that the history shows what the balance lost. Fee and change are unknown.
  const std::uint64_t top = m_blockchain.size() == 0 ? 0 : m_blockchain.size() - 1;
  confirmed_transfer_details& sweep = m_confirmed_txs[crypto::hash{}];
  for (const std::size_t position : unknown_spender)
  {
    const transfer_details& td = m_transfers[position];
    sweep.m_amount_in += td.m_amount;
    sweep.m_amount_out += td.m_amount;
    sweep.m_block_height = std::max({sweep.m_block_height, top, td.m_block_height + 1});
    if (sweep.m_subaddr_account == std::numeric_limits<std::uint32_t>::max())
      sweep.m_subaddr_account = td.m_subaddr_index.major;
    else if (sweep.m_subaddr_account != td.m_subaddr_index.major)
      LOG_WARNING_CAT(WALLET_LOG_CATEGORY, "Outputs of different subaddress accounts were spent by unknown "
                                          "transactions; they are shown under account "
                                            << sweep.m_subaddr_account);
    sweep.m_subaddr_indices.insert(td.m_subaddr_index.minor);
  }
  sweep.m_change = std::numeric_limits<std::uint64_t>::max();
  sweep.m_timestamp = static_cast<std::uint64_t>(std::time(nullptr));
}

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

  // A view-only wallet does not see its spends while it scans: what the daemon reports
  // spent in a block must show in its history too. Asked before any mark changes.
  std::vector<found_spend> found;
  if (m_watch_only)
    for (std::size_t i = 0; i < n_transfers; ++i)
      if (m_transfers[i].m_key_image_known && !m_transfers[i].m_key_image_partial && spent_status[i] == 1)
        found.push_back({i, m_transfers[i].m_key_image, !m_transfers[i].m_spent});
  const auto mined = find_mined_pending_spenders(found);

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
  record_found_spends(found, mined);
}
} // namespace tools
