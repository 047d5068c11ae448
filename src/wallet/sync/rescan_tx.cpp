// The targeted transaction scan: chosen transactions fetched from the daemon, put in
// chain order and processed; the wallet's own transactions from the lowest of them up
// are processed again with them so that processing sees them in chain order.
//
// Everything the daemon must give (the transactions, the blocks that order them) is
// fetched before the wallet's chain is detached, so a daemon failure changes nothing.
#include <algorithm>
#include <limits>
#include <map>
#include <string>

#include "orvik/hex.h"
#include "orvik/log.h"
#include "orvik/span.h"
#include "rpc/core_rpc_server_commands_defs.h"
#include "wallet/engine/vivero2.h"
#include "wallet/sync/chain_helpers.h"
#include "wallet/sync/rescan_tx.h"
#include "zazorededa_basic/zazorededa_format_utils.h"

namespace tools
{
namespace
{
constexpr std::size_t txids_per_request = 100;
} // namespace

bool has_nonrequested_tx_at_height_or_above_requested(
  std::uint64_t height, const std::unordered_set<crypto::hash>& requested, const vivero2::owned_output_list& transfers,
  const vivero2::payment_container& payments,
  const std::unordered_map<crypto::hash, vivero2::confirmed_transfer_details>& confirmed_txs)
{
  for (const auto& td : transfers)
    if (td.m_block_height >= height && !requested.count(td.m_txid))
      return true;
  for (const auto& p : payments)
    if (p.second.m_block_height >= height && !requested.count(p.second.m_tx_hash))
      return true;
  for (const auto& c : confirmed_txs)
    if (c.second.m_block_height >= height && !requested.count(c.first))
      return true;
  return false;
}

vivero2::tx_entry_data vivero2::get_tx_entries(const std::unordered_set<crypto::hash>& txids)
{
  tx_entry_data result;
  result.tx_entries.reserve(txids.size());
  std::vector<crypto::hash> ids(txids.begin(), txids.end());
  for (std::size_t slice = 0; slice < ids.size(); slice += txids_per_request)
  {
    const std::size_t n = std::min(txids_per_request, ids.size() - slice);
    zazorededa::COMMAND_RPC_GET_TRANSACTIONS::request req{};
    zazorededa::COMMAND_RPC_GET_TRANSACTIONS::response res{};
    for (std::size_t i = slice; i < slice + n; ++i)
      req.txs_hashes.push_back(orvik::to_hex::bytes_of(ids[i]));
    req.decode_as_json = false;
    req.prune = true;
    // Signed but not booked; every failure has the one text.
    m_daemon_door.call_judged(
      json_call{"/gettransactions", "gettransactions"}, req, res,
      [&](const daemon_outcome& outcome) {
        const bool r = outcome.sent;
        WALLET_THROW_IF(!r, error::wallet_internal_error, "Failed to get transaction from daemon");
        return false;
      },
      daemon_door::unbooked);
    WALLET_THROW_IF(res.txs.size() != req.txs_hashes.size(), error::wallet_internal_error,
                    "Failed to get transaction from daemon");

    for (auto& tx_info : res.txs)
    {
      if (!tx_info.in_pool)
      {
        result.lowest_height = std::min(result.lowest_height, tx_info.block_height);
        result.highest_height = std::max(result.highest_height, tx_info.block_height);
      }
      zazorededa::transaction tx;
      crypto::hash tx_hash{};
      // An entry for an id nobody asked for is refused like an undecodable one.
      WALLET_THROW_IF(!get_pruned_tx(tx_info, txids, tx, tx_hash), error::wallet_internal_error,
                      "Failed to get transaction from daemon");
      result.tx_entries.push_back(process_tx_entry_t{std::move(tx_info), std::move(tx), tx_hash});
    }
  }
  return result;
}

void vivero2::sort_scan_tx_entries(std::vector<process_tx_entry_t>& unsorted_tx_entries)
{
  std::vector<std::uint64_t> heights;
  {
    std::unordered_map<std::uint64_t, int> seen;
    for (const process_tx_entry_t& e : unsorted_tx_entries)
    {
      if (e.tx_entry.in_pool || zazorededa::is_coinbase(e.tx))
        continue;
      if (++seen[e.tx_entry.block_height] == 2)
        heights.push_back(e.tx_entry.block_height);
    }
  }

  zazorededa::COMMAND_RPC_GET_BLOCKS_BY_HEIGHT::request req{};
  zazorededa::COMMAND_RPC_GET_BLOCKS_BY_HEIGHT::response res{};
  req.heights = heights;
  m_daemon_door.call_judged(
    bin_call{"/getblocks_by_height.bin", "getblocks_by_height.bin"}, req, res,
    [&](const daemon_outcome& outcome) {
      const bool r = outcome.sent;
      WALLET_THROW_IF(!r, error::wallet_internal_error, "Failed to get blocks by height from daemon");
      return false;
    },
    daemon_door::unbooked);
  WALLET_THROW_IF(res.blocks.size() != req.heights.size(), error::wallet_internal_error,
                  "Failed to get blocks by height from daemon");

  std::map<std::uint64_t, zazorededa::block> parsed_blocks;
  for (std::size_t i = 0; i < res.blocks.size(); ++i)
  {
    zazorededa::block parsed_block;
    WALLET_THROW_IF(!zazorededa::parse_and_validate_block_from_blob(res.blocks[i].block, parsed_block),
                    error::wallet_internal_error, "Failed to parse block");
    parsed_blocks[heights[i]] = std::move(parsed_block);
  }

  std::sort(unsorted_tx_entries.begin(), unsorted_tx_entries.end(),
            [&](const process_tx_entry_t& l, const process_tx_entry_t& r) {
              if (l.tx_entry.in_pool)
                return false;
              if (r.tx_entry.in_pool)
                return true;
              if (l.tx_entry.block_height != r.tx_entry.block_height)
                return l.tx_entry.block_height < r.tx_entry.block_height;
              if (zazorededa::is_coinbase(r.tx))
                return false;
              if (zazorededa::is_coinbase(l.tx))
                return true;
              if (l.tx_hash == r.tx_hash)
                return false;
              const auto it = parsed_blocks.find(l.tx_entry.block_height);
              WALLET_THROW_IF(it == parsed_blocks.end(), error::wallet_internal_error,
                              "Expected block not returned by daemon, left tx: " + orvik::to_hex::bytes_of(l.tx_hash) +
                                ", right tx: " + orvik::to_hex::bytes_of(r.tx_hash));
              for (const crypto::hash& id : it->second.tx_hashes)
              {
                if (id == r.tx_hash)
                  return false;
                if (id == l.tx_hash)
                  return true;
              }
              WALLET_THROW_IF(true, error::wallet_internal_error, "Tx hashes not found in block");
              return false;
            });
}

std::vector<vivero2::process_tx_entry_t> vivero2::ordered_scan_entries(const tx_entry_data& txs_to_scan,
                                                                       const tx_entry_data& txs_to_reprocess)
{
  std::vector<process_tx_entry_t> all;
  all.reserve(txs_to_scan.tx_entries.size() + txs_to_reprocess.tx_entries.size());
  all.insert(all.end(), txs_to_scan.tx_entries.begin(), txs_to_scan.tx_entries.end());
  all.insert(all.end(), txs_to_reprocess.tx_entries.begin(), txs_to_reprocess.tx_entries.end());
  sort_scan_tx_entries(all);
  return all;
}

void vivero2::process_ordered_scan_txs(const std::vector<process_tx_entry_t>& ordered, std::size_t reprocess_count,
                                       const std::unordered_set<crypto::hash>& tx_hashes_to_reprocess,
                                       detached_blockchain_data& dbd)
{
  try
  {
    for (const process_tx_entry_t& e : ordered)
    {
      process_new_transaction(e.tx_hash, e.tx, e.tx_entry.output_indices, e.tx_entry.block_height, 0,
                              e.tx_entry.block_timestamp, zazorededa::is_coinbase(e.tx), e.tx_entry.in_pool,
                              e.tx_entry.double_spend_seen, tx_cache_data{}, nullptr,
                              tx_hashes_to_reprocess.count(e.tx_hash) != 0);
      const auto confirmed = m_confirmed_txs.find(e.tx_hash);
      const auto dests = dbd.detached_confirmed_txs_dests.find(e.tx_hash);
      if (confirmed != m_confirmed_txs.end() && dests != dbd.detached_confirmed_txs_dests.end())
      {
        confirmed->second.m_dests = std::move(dests->second);
        dbd.detached_confirmed_txs_dests.erase(dests);
      }
    }
  }
  catch (...)
  {
    // The wallet stays detached and the next refresh re-creates these records; only the
    // chain cannot give their destinations back, so they are kept until then.
    for (auto& entry : dbd.detached_confirmed_txs_dests)
      m_kept_detached_dests[entry.first] = std::move(entry.second);
    dbd.detached_confirmed_txs_dests.clear();
    throw;
  }
  LOG_WARNING_CAT(WALLET_LOG_CATEGORY, "Done processing " << ordered.size() << " txs and re-processing "
                                                      << reprocess_count << " txs");
}

void vivero2::process_scan_txs(const tx_entry_data& txs_to_scan, const tx_entry_data& txs_to_reprocess,
                               const std::unordered_set<crypto::hash>& tx_hashes_to_reprocess,
                               detached_blockchain_data& dbd)
{
  LOG_WARNING_CAT(WALLET_LOG_CATEGORY, "Processing " << txs_to_scan.tx_entries.size() << " txs, re-processing "
                                                 << txs_to_reprocess.tx_entries.size() << " txs");
  const std::vector<process_tx_entry_t> ordered = ordered_scan_entries(txs_to_scan, txs_to_reprocess);
  process_ordered_scan_txs(ordered, txs_to_reprocess.tx_entries.size(), tx_hashes_to_reprocess, dbd);
}

std::unordered_set<crypto::hash> vivero2::tx_hashes_detached_at(std::uint64_t height) const
{
  // The same records the detach removes: owned outputs from the first one at or above
  // height on, payments and confirmed outgoing transfers at or above height.
  std::unordered_set<crypto::hash> ids;
  bool removing = false;
  for (const transfer_details& td : m_transfers)
  {
    removing = removing || td.m_block_height >= height;
    if (removing)
      ids.insert(td.m_txid);
  }
  for (const auto& p : m_payments)
    if (p.second.m_block_height >= height)
      ids.insert(p.second.m_tx_hash);
  for (const auto& c : m_confirmed_txs)
    if (c.second.m_block_height >= height)
      ids.insert(c.first);
  return ids;
}

void vivero2::restore_detached_destinations()
{
  for (auto it = m_kept_detached_dests.begin(); it != m_kept_detached_dests.end();)
  {
    const auto confirmed = m_confirmed_txs.find(it->first);
    if (confirmed != m_confirmed_txs.end() && confirmed->second.m_dests.empty())
    {
      confirmed->second.m_dests = std::move(it->second);
      it = m_kept_detached_dests.erase(it);
    }
    else
      ++it;
  }
}

void vivero2::scan_tx(const std::unordered_set<crypto::hash>& txids)
{
  WALLET_THROW_IF(m_background_syncing || m_is_background_wallet, error::wallet_internal_error,
                  "cannot scan tx from background wallet");

  tx_entry_data txs_to_scan = get_tx_entries(txids);
  if (txs_to_scan.tx_entries.empty())
    return;

  detached_blockchain_data dbd;
  dbd.original_chain_size = m_blockchain.size();
  const bool detach = txs_to_scan.lowest_height < m_blockchain.size();
  std::unordered_set<crypto::hash> tx_hashes_to_reprocess;
  tx_entry_data txs_to_reprocess;
  if (detach)
  {
    WALLET_THROW_IF(!is_trusted_daemon() &&
                      has_nonrequested_tx_at_height_or_above_requested(txs_to_scan.lowest_height, txids, m_transfers,
                                                                       m_payments, m_confirmed_txs),
                    error::wont_reprocess_recent_txs_via_untrusted_daemon);
    LOG_WARNING_CAT(WALLET_LOG_CATEGORY,
                    "Re-processing wallet's existing txs (if any) starting from height " << txs_to_scan.lowest_height);
    for (const crypto::hash& id : tx_hashes_detached_at(txs_to_scan.lowest_height))
      if (!txids.count(id))
        tx_hashes_to_reprocess.insert(id);
    if (!tx_hashes_to_reprocess.empty())
      txs_to_reprocess = get_tx_entries(tx_hashes_to_reprocess);
  }

  LOG_WARNING_CAT(WALLET_LOG_CATEGORY, "Processing " << txs_to_scan.tx_entries.size() << " txs, re-processing "
                                                 << txs_to_reprocess.tx_entries.size() << " txs");
  const std::vector<process_tx_entry_t> ordered = ordered_scan_entries(txs_to_scan, txs_to_reprocess);

  if (detach)
  {
    dbd = detach_blockchain(txs_to_scan.lowest_height, nullptr);
    // Both walk the same records, so the prediction covers the detach.
    for (const crypto::hash& id : dbd.detached_tx_hashes)
      WALLET_THROW_IF(!txids.count(id) && !tx_hashes_to_reprocess.count(id), error::wallet_internal_error,
                      "Detached a transaction that was not fetched for reprocessing");
  }

  process_ordered_scan_txs(ordered, txs_to_reprocess.tx_entries.size(), tx_hashes_to_reprocess, dbd);
  reattach_blockchain(m_blockchain, dbd);

  const std::uint64_t skip_to_height = txs_to_scan.highest_height + 1;
  if (skip_to_height > m_blockchain.size())
  {
    m_skip_to_height = skip_to_height;
    LOG_WARNING_CAT(WALLET_LOG_CATEGORY, "Skipping refresh to height " << skip_to_height);
    try
    {
      zazorededa::block_header_response block_header{};
      if (m_daemon_cache.get_block_header_by_height(txs_to_scan.highest_height, block_header))
        throw std::runtime_error("Failed to request block header by height");
      m_latest_block_reward = block_header.reward;
    }
    catch (...)
    {
      LOG_ERROR_CAT(WALLET_LOG_CATEGORY, "Failed getting block header at height " << txs_to_scan.highest_height);
    }
    refresh(is_trusted_daemon());
    restore_detached_destinations();
  }
}
} // namespace tools
