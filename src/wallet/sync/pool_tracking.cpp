// The engine's view of the daemon's pool: which pool transactions are new and worth
// fetching, which payments left the pool, and how the wallet's own unconfirmed transfers
// stand. The pool reaches us as an extent of a "/getblocks.bin" reply or by listing it.
#include <string>

#include "orvik/log.h"
#include "orvik/scope_leave_handler.h"
#include "wallet/engine/keys_unlocker.h"
#include "wallet/engine/vivero2.h"
#include "zazorededa_basic/zazorededa_format_utils.h"

namespace tools
{
namespace
{
using pool_txs_t = std::vector<std::tuple<zazorededa::transaction, crypto::hash, bool>>;

// Appends the usable pool transactions of one "/gettransactions" answer. txids: every id
// asked for over all batches, so an entry is judged against the whole request.
void read_pool_txs(const zazorededa::COMMAND_RPC_GET_TRANSACTIONS::request& req,
                   const zazorededa::COMMAND_RPC_GET_TRANSACTIONS::response& res, bool ok,
                   const std::vector<crypto::hash>& txids, pool_txs_t& txs)
{
  if (!ok || res.status != zazorededa::CORE_RPC_STATUS_OK)
    return;
  LOG_DEBUG_CAT(WALLET_LOG_CATEGORY, "Reading pool txs");
  if (res.txs.size() != req.txs_hashes.size())
  {
    LOG_WARNING_CAT(WALLET_LOG_CATEGORY, "Expected " << req.txs_hashes.size() << " out of " << txids.size() << " tx(es), got "
                                          << res.txs.size());
    return;
  }
  const std::unordered_set<crypto::hash> wanted(txids.begin(), txids.end());
  for (const auto& entry : res.txs)
  {
    if (!entry.in_pool)
    {
      LOG_INFO_CAT(WALLET_LOG_CATEGORY, "Transaction from daemon was in pool, but is no more");
      continue;
    }
    zazorededa::transaction tx;
    crypto::hash id{};
    if (!vivero2::get_pruned_tx(entry, tx, id))
    {
      LOG_WARNING_CAT(WALLET_LOG_CATEGORY, "Failed to parse transaction from daemon");
      continue;
    }
    if (wanted.count(id) == 0)
    {
      LOG_ERROR_CAT(WALLET_LOG_CATEGORY, "Got txid " << id << " which we did not ask for");
      continue;
    }
    txs.emplace_back(std::move(tx), id, entry.double_spend_seen);
  }
}

std::unordered_set<crypto::hash> pool_payment_txids(const pool_payment_container& payments)
{
  std::unordered_set<crypto::hash> ids;
  for (const auto& p : payments)
    ids.insert(p.second.m_pd.m_tx_hash);
  return ids;
}
} // namespace

bool vivero2::emplace_or_replace(pool_payment_container& container, const crypto::hash& payment_id,
                                 const pool_payment_details& pd)
{
  const auto range = container.equal_range(payment_id);
  for (auto it = range.first; it != range.second; ++it)
  {
    const payment_details& old = it->second.m_pd;
    if (old.m_tx_hash == pd.m_pd.m_tx_hash && old.m_subaddr_index == pd.m_pd.m_subaddr_index)
    {
      it->second = pd;
      return false;
    }
  }
  container.emplace(payment_id, pd);
  return true;
}

void vivero2::remove_obsolete_pool_txs(const std::unordered_set<crypto::hash>& txids, bool remove_listed)
{
  for (auto it = m_pool_payments.begin(); it != m_pool_payments.end();)
  {
    const crypto::hash txid = it->second.m_pd.m_tx_hash;
    const bool found = txids.count(txid) != 0;
    if (found != remove_listed)
    {
      ++it;
      continue;
    }
    LOG_DEBUG_CAT(WALLET_LOG_CATEGORY, "Removing " << txid << " from unconfirmed payments");
    it = m_pool_payments.erase(it);
    if (m_event_receiver)
      m_event_receiver->on_pool_tx_removed(txid);
  }
}

void vivero2::remove_obsolete_pool_txs(const std::vector<crypto::hash>& txids, bool remove_listed)
{
  remove_obsolete_pool_txs(std::unordered_set<crypto::hash>(txids.begin(), txids.end()), remove_listed);
}

bool vivero2::accept_pool_tx_for_processing(const crypto::hash& txid,
                                            const std::unordered_set<crypto::hash>& pool_payment_txids)
{
  if (pool_payment_txids.count(txid) != 0)
    return false;
  if (m_seen_pool_txids[0].count(txid) != 0 || m_seen_pool_txids[1].count(txid) != 0)
  {
    LOG_DEBUG_CAT(WALLET_LOG_CATEGORY, "Already seen " << txid << ", and not for us, skipped");
    return false;
  }
  LOG_INFO_CAT(WALLET_LOG_CATEGORY, "Found new pool tx: " << txid);
  const auto it = m_unconfirmed_txs.find(txid);
  if (it == m_unconfirmed_txs.end())
    return true;
  // Sent by us: only a transfer into another of our accounts shows that account money.
  for (const auto& d : it->second.m_dests)
  {
    const auto sub = m_subaddresses.find(d.addr.m_spend_public_key);
    if (sub != m_subaddresses.end() && sub->second.major != it->second.m_subaddr_account)
      return true;
  }
  LOG_INFO_CAT(WALLET_LOG_CATEGORY, "We sent that one");
  return false;
}

void vivero2::update_pool_state(pool_txs_t& out_txs, bool after_refresh, bool allow_incremental)
{
  out_txs.clear();
  if (m_background_syncing)
    return;
  if (m_pool_snapshot_time != 0 && allow_incremental)
  {
    using zazorededa::CORE_RPC_STATUS_OK;
    zazorededa::COMMAND_RPC_GET_BLOCKS_FAST::request req{};
    zazorededa::COMMAND_RPC_GET_BLOCKS_FAST::response res{};
    req.requested_info = zazorededa::COMMAND_RPC_GET_BLOCKS_FAST::pool_only;
    req.prune = true;
    req.pool_info_since = m_pool_snapshot_time;
    m_daemon_door.call(
      bin_call{"/getblocks.bin", "getblocks.bin"}, req, res,
      [&] { WALLET_THROW_IF(res.status != CORE_RPC_STATUS_OK, error::get_blocks_error, get_rpc_status(res.status)); },
      [&] {
        return 0.5 * double(res.added_pool_txs.size()) +
               0.01 * double(res.remaining_added_pool_txids.size() + res.removed_pool_txids.size());
      });
    m_pool_snapshot_time = res.daemon_time;
    if (res.pool_info_extent != zazorededa::COMMAND_RPC_GET_BLOCKS_FAST::pool_extent_none)
    {
      process_pool_info_extent(res, out_txs, after_refresh);
      return;
    }
  }
  update_pool_state_by_pool_query(out_txs, after_refresh);
}

void vivero2::update_pool_state_by_pool_query(pool_txs_t& out_txs, bool after_refresh)
{
  using zazorededa::CORE_RPC_STATUS_OK;
  LOG_TRACE_CAT(WALLET_LOG_CATEGORY, "update_pool_state_by_pool_query start");
  out_txs.clear();
  const auto keys_guard = orvik::misc_utils::create_scope_leave_handler([this]() { m_scan_unlock_scope.reset(); });

  zazorededa::COMMAND_RPC_GET_TRANSACTION_POOL_HASHES_BIN::request req{};
  zazorededa::COMMAND_RPC_GET_TRANSACTION_POOL_HASHES_BIN::response res{};
  m_daemon_door.call(
    json_call{"/get_transaction_pool_hashes.bin", "get_transaction_pool_hashes.bin"}, req, res,
    [&] { WALLET_THROW_IF(res.status != CORE_RPC_STATUS_OK, error::get_tx_pool_error); },
    [&] { return 1 + 0.01 * double(res.tx_hashes.size()); });
  LOG_TRACE_CAT(WALLET_LOG_CATEGORY, "update_pool_state_by_pool_query got pool");

  const auto now = pool_clock_now();
  const std::unordered_set<crypto::hash> pool_ids(res.tx_hashes.begin(), res.tx_hashes.end());
  for (auto& entry : m_unconfirmed_txs)
  {
    LOG_DEBUG_CAT(WALLET_LOG_CATEGORY, "Checking m_unconfirmed_txs entry " << entry.first);
    process_unconfirmed_transfer(false, entry.first, entry.second, pool_ids.count(entry.first) != 0, now,
                                 after_refresh);
    LOG_DEBUG_CAT(WALLET_LOG_CATEGORY, "New state of that entry: " << entry.second.m_state);
  }
  LOG_TRACE_CAT(WALLET_LOG_CATEGORY, "update_pool_state_by_pool_query done first loop");
  if (after_refresh)
    remove_obsolete_pool_txs(pool_ids, false);
  LOG_TRACE_CAT(WALLET_LOG_CATEGORY, "update_pool_state_by_pool_query done second loop");

  const std::unordered_set<crypto::hash> paid = pool_payment_txids(m_pool_payments);
  std::vector<crypto::hash> kept;
  for (const crypto::hash& id : res.tx_hashes)
    if (accept_pool_tx_for_processing(id, paid))
      kept.push_back(id);
  if (!kept.empty())
    fetch_pool_txs(kept, out_txs);
  LOG_TRACE_CAT(WALLET_LOG_CATEGORY, "update_pool_state_by_pool_query end");
}

void vivero2::fetch_pool_txs(const std::vector<crypto::hash>& txids, pool_txs_t& txs)
{
  m_daemon_cache.get_transactions(txids, [this, &txids, &txs](const auto& req, const auto& res, bool ok) {
    read_pool_txs(req, res, ok, txids, txs);
    if (!ok || res.status != zazorededa::CORE_RPC_STATUS_OK)
      LOG_WARNING_CAT(WALLET_LOG_CATEGORY, "Error calling gettransactions daemon RPC: r " << (ok ? 1 : 0) << ", status "
                                                                               << get_rpc_status(res.status));
  });
}

void vivero2::process_pool_info_extent(const zazorededa::COMMAND_RPC_GET_BLOCKS_FAST::response& res,
                                       pool_txs_t& out_txs, bool after_refresh)
{
  pool_txs_t added;
  added.reserve(res.added_pool_txs.size() + res.remaining_added_pool_txids.size());
  for (const auto& pool_tx : res.added_pool_txs)
  {
    zazorededa::transaction tx;
    WALLET_THROW_IF(!zazorededa::parse_and_validate_tx_base_from_blob(pool_tx.tx_blob, tx),
                    error::wallet_internal_error, "Failed to validate transaction base from daemon");
    added.emplace_back(std::move(tx), pool_tx.tx_hash, pool_tx.double_spend_seen);
  }
  if (!res.remaining_added_pool_txids.empty())
    fetch_pool_txs(res.remaining_added_pool_txids, added);
  // What is in the pool is what the daemon listed, also where fetching a transaction
  // failed: a failed fetch must not drop its pool payments or fail our own transfer.
  std::unordered_set<crypto::hash> listed(res.remaining_added_pool_txids.begin(), res.remaining_added_pool_txids.end());
  for (const auto& pool_tx : res.added_pool_txs)
    listed.insert(pool_tx.tx_hash);
  update_pool_state_from_pool_data(res.pool_info_extent == zazorededa::COMMAND_RPC_GET_BLOCKS_FAST::pool_extent_incremental,
                                   res.removed_pool_txids, added, listed, out_txs, after_refresh);
}

void vivero2::update_pool_state_from_pool_data(bool is_incremental, const std::vector<crypto::hash>& removed_pool_txids,
                                               const pool_txs_t& added_pool_txs, pool_txs_t& out_txs,
                                               bool after_refresh)
{
  std::unordered_set<crypto::hash> added_ids;
  for (const auto& t : added_pool_txs)
    added_ids.insert(std::get<1>(t));
  update_pool_state_from_pool_data(is_incremental, removed_pool_txids, added_pool_txs, added_ids, out_txs,
                                   after_refresh);
}

void vivero2::update_pool_state_from_pool_data(bool is_incremental, const std::vector<crypto::hash>& removed_pool_txids,
                                               const pool_txs_t& added_pool_txs,
                                               const std::unordered_set<crypto::hash>& added_ids, pool_txs_t& out_txs,
                                               bool after_refresh)
{
  LOG_TRACE_CAT(WALLET_LOG_CATEGORY, "update_pool_state_from_pool_data start");
  const auto keys_guard = orvik::misc_utils::create_scope_leave_handler([this]() { m_scan_unlock_scope.reset(); });

  if (after_refresh)
  {
    if (is_incremental)
      remove_obsolete_pool_txs(removed_pool_txids, true);
    else
      remove_obsolete_pool_txs(added_ids, false);
  }

  const auto now = pool_clock_now();
  for (auto& entry : m_unconfirmed_txs)
  {
    LOG_DEBUG_CAT(WALLET_LOG_CATEGORY, "Checking m_unconfirmed_txs entry " << entry.first);
    process_unconfirmed_transfer(is_incremental, entry.first, entry.second, added_ids.count(entry.first) != 0, now,
                                 after_refresh);
    LOG_DEBUG_CAT(WALLET_LOG_CATEGORY, "Resulting state of that entry: " << entry.second.m_state);
  }

  out_txs.clear();
  const std::unordered_set<crypto::hash> paid = pool_payment_txids(m_pool_payments);
  for (const auto& t : added_pool_txs)
    if (accept_pool_tx_for_processing(std::get<1>(t), paid))
      out_txs.push_back(t);
  LOG_TRACE_CAT(WALLET_LOG_CATEGORY, "update_pool_state_from_pool_data end");
}
} // namespace tools
