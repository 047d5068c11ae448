// Read-only listings of the pool for the node's callers and its RPC views: statistics
// with an age histogram, full listings with spent key images, per-transaction details
// and the incremental view of additions and removals. Nothing here writes.
#include <algorithm>
#include <map>

#include "blockchain_db/locked_txn.h"
#include "common/median.h"
#include "common/scope_timing.h"
#include "orvik/hex.h"
#include "orvik/log.h"
#include "zazorededa_basic/json_form.h"
#include "zazorededa_basic/zazorededa_format_utils.h"
#include "zazorededa_core/blockchain/blockchain.h"
#include "zazorededa_core/pool/tx_pool.h"
#include "zazorededa_core/pool/tx_pool_internal.h"

namespace zazorededa {

using tx_pool_detail::age_since;
using tx_pool_detail::hex_of;
using tx_pool_detail::parse_pool_blob;
using tx_pool_detail::relay_category_for;

namespace {

constexpr std::uint64_t OLD_TX_SECONDS = 600;
constexpr std::size_t HISTOGRAM_BINS = 10;

template <typename T> std::string plain_hex(const T& v)
{
  return orvik::to_hex::string({reinterpret_cast<const std::uint8_t*>(&v), sizeof(v)});
}

// The times that tell when this node saw or passed on a transaction; the relay time of
// an embargoed one is its embargo end, which is never shown.
std::uint64_t shown_receive_time(const txpool_tx_meta_t& meta, bool include_sensitive)
{
  return include_sensitive ? meta.receive_time : 0;
}

std::uint64_t shown_relay_time(const txpool_tx_meta_t& meta, bool include_sensitive)
{
  return include_sensitive && !meta.embargoed ? meta.last_relayed_time : 0;
}

} // namespace

bool tx_memory_pool::get_transactions_and_spent_keys_info(std::vector<tx_info>& tx_infos,
                                                          std::vector<spent_key_image_info>& key_image_infos,
                                                          bool include_private) const
{
  tools::checked_lock_guard<std::recursive_mutex> l(m_pool_lock);
  tx_pool_detail::chain_lock cl(m_chain);
  const relay_category category = relay_category_for(include_private);
  const std::uint64_t count = m_chain.get_txpool_tx_count(include_private);
  tx_infos.reserve(tx_infos.size() + count);
  key_image_infos.reserve(key_image_infos.size() + count);

  m_chain.for_all_txpool_txes([&](const crypto::hash& id, const txpool_tx_meta_t& meta, const blobdata_ref* blob) {
    transaction tx;
    if (!blob || !parse_pool_blob(meta, *blob, tx))
    {
      LOG_ERROR_CAT("txpool", "Failed to parse tx from txpool");
      return true;
    }
    tx.cached_hash = id;
    tx.cached_hash_valid = true;
    tx_info info;
    info.tx_id_hex = plain_hex(id);
    info.tx_as_json = obj_to_json_str(tx);
    info.blob_size = blob->size();
    info.weight = meta.weight;
    info.fee = meta.fee;
    info.max_used_block_id_hex = plain_hex(meta.max_used_block_id);
    info.max_used_block_height = meta.max_used_block_height;
    info.kept_by_block = meta.kept_by_block != 0;
    info.last_failed_height = meta.last_failed_height;
    info.last_failed_id_hex = plain_hex(meta.last_failed_id);
    info.receive_time = shown_receive_time(meta, include_private);
    info.relayed = meta.relayed != 0;
    info.last_relayed_time = shown_relay_time(meta, include_private);
    info.do_not_relay = meta.do_not_relay != 0;
    info.double_spend_seen = meta.double_spend_seen;
    info.blob.assign(reinterpret_cast<const char*>(blob->data()), blob->size());
    tx_infos.push_back(std::move(info));
    return true;
  }, true, category);

  for (const auto& entry : m_key_image_index)
  {
    spent_key_image_info ki;
    for (const crypto::hash& id : entry.second)
      if (m_chain.txpool_tx_matches_category(id, category))
        ki.tx_id_hexes.push_back(plain_hex(id));
    if (ki.tx_id_hexes.empty())
      continue;
    ki.key_image_hex = plain_hex(entry.first);
    key_image_infos.push_back(std::move(ki));
  }
  return true;
}

void tx_memory_pool::get_transaction_stats(txpool_stats& stats, bool include_sensitive) const
{
  tools::checked_lock_guard<std::recursive_mutex> l(m_pool_lock);
  tx_pool_detail::chain_lock cl(m_chain);
  const std::uint64_t now = static_cast<std::uint64_t>(now_seconds());
  stats.tx_count = static_cast<std::uint32_t>(m_chain.get_txpool_tx_count(include_sensitive));
  std::vector<std::uint32_t> weights;
  weights.reserve(stats.tx_count);
  std::map<std::uint64_t, txpool_histo> by_age;

  m_chain.for_all_txpool_txes([&](const crypto::hash&, const txpool_tx_meta_t& meta, const blobdata_ref*) {
    const std::uint32_t weight = static_cast<std::uint32_t>(meta.weight);
    weights.push_back(weight);
    stats.weight_total += meta.weight;
    if (stats.weight_min == 0 || meta.weight < stats.weight_min)
      stats.weight_min = weight;
    if (meta.weight > stats.weight_max)
      stats.weight_max = weight;
    if (!meta.relayed)
      ++stats.not_relayed_count;
    stats.fee_total += meta.fee;
    if (stats.oldest == 0 || meta.receive_time < stats.oldest)
      stats.oldest = meta.receive_time;
    if (now >= OLD_TX_SECONDS && meta.receive_time < now - OLD_TX_SECONDS)
      ++stats.older_than_10m_count;
    if (meta.last_failed_height != 0)
      ++stats.failing_count;
    const std::uint64_t age = meta.receive_time == now ? 1 : age_since(now, meta.receive_time);
    txpool_histo& h = by_age[age];
    ++h.tx_count;
    h.weight_total += meta.weight;
    if (meta.double_spend_seen)
      ++stats.double_spend_count;
    return true;
  }, false, relay_category_for(include_sensitive));

  stats.weight_median = orvik::misc_utils::median(weights);
  if (stats.tx_count <= 1 || by_age.empty())
    return;

  const std::size_t k = static_cast<std::size_t>(stats.tx_count * 0.02);
  auto cut = by_age.end();
  std::size_t bins = 0;
  std::uint64_t factor = 0;
  std::uint64_t delta = 0;
  if (k > 0)
  {
    // The oldest 2% share the last bin; the cut is the youngest age among them.
    std::size_t sum = 0;
    cut = std::prev(by_age.end());
    for (;;)
    {
      sum += cut->second.tx_count;
      if (sum >= k || cut == by_age.begin())
        break;
      --cut;
    }
    stats.histogram_98pc = cut->first;
    bins = HISTOGRAM_BINS;
    factor = HISTOGRAM_BINS - 1;
    delta = cut->first;
  }
  else
  {
    stats.histogram_98pc = 0;
    factor = std::min<std::uint64_t>(stats.tx_count, HISTOGRAM_BINS);
    bins = static_cast<std::size_t>(factor);
    delta = age_since(now, stats.oldest);
  }
  if (delta == 0)
    delta = 1;
  if (stats.histogram.size() < bins)
    stats.histogram.resize(bins);

  for (auto it = by_age.begin(); it != cut; ++it)
  {
    // Age 0 (received after now) belongs with the youngest; no index leaves the bins.
    std::uint64_t bin = it->first == 0 ? 0 : (it->first * factor - 1) / delta;
    bin = std::min<std::uint64_t>(bin, bins - 1);
    stats.histogram[bin].tx_count += it->second.tx_count;
    stats.histogram[bin].weight_total += it->second.weight_total;
  }
  for (auto it = cut; it != by_age.end(); ++it)
  {
    stats.histogram[HISTOGRAM_BINS - 1].tx_count += it->second.tx_count;
    stats.histogram[HISTOGRAM_BINS - 1].weight_total += it->second.weight_total;
  }
}

bool tx_memory_pool::get_pool_for_rpc(std::vector<rpc::tx_in_pool>& tx_infos,
                                      rpc::key_images_with_tx_hashes& key_image_infos, bool include_sensitive) const
{
  tools::checked_lock_guard<std::recursive_mutex> l(m_pool_lock);
  tx_pool_detail::chain_lock cl(m_chain);
  const std::uint64_t count = m_chain.get_txpool_tx_count(false);
  tx_infos.reserve(tx_infos.size() + count);
  key_image_infos.reserve(count);

  m_chain.for_all_txpool_txes([&](const crypto::hash& id, const txpool_tx_meta_t& meta, const blobdata_ref* blob) {
    rpc::tx_in_pool info;
    if (!blob || !parse_pool_blob(meta, *blob, info.tx))
    {
      LOG_ERROR_CAT("txpool", "Failed to parse tx from txpool");
      return true;
    }
    info.tx.cached_hash = id;
    info.tx.cached_hash_valid = true;
    info.tx_hash = id;
    info.blob_size = blob->size();
    info.weight = meta.weight;
    info.fee = meta.fee;
    info.max_used_block_hash = meta.max_used_block_id;
    info.max_used_block_height = meta.max_used_block_height;
    info.kept_by_block = meta.kept_by_block != 0;
    info.last_failed_block_hash = meta.last_failed_id;
    info.last_failed_block_height = meta.last_failed_height;
    info.receive_time = shown_receive_time(meta, include_sensitive);
    info.last_relayed_time = shown_relay_time(meta, include_sensitive);
    info.relayed = meta.relayed != 0;
    info.do_not_relay = meta.do_not_relay != 0;
    info.double_spend_seen = meta.double_spend_seen;
    tx_infos.push_back(std::move(info));
    return true;
  }, true, relay_category::public_txs);

  for (const auto& entry : m_key_image_index)
  {
    std::vector<crypto::hash> spenders;
    for (const crypto::hash& id : entry.second)
      if (m_chain.txpool_tx_matches_category(id, relay_category::public_txs))
        spenders.push_back(id);
    if (!spenders.empty())
      key_image_infos[entry.first] = std::move(spenders);
  }
  return true;
}

bool tx_memory_pool::get_transaction_info(const crypto::hash& txid, tx_details& td, bool include_sensitive,
                                          bool include_blob) const
{
  tools::checked_lock_guard<std::recursive_mutex> l(m_pool_lock);
  return get_transaction_info_locked(txid, td, include_sensitive, include_blob);
}

bool tx_memory_pool::get_transaction_info_locked(const crypto::hash& txid, tx_details& td, bool include_sensitive,
                                                 bool include_blob) const
{
  tx_pool_detail::chain_lock cl(m_chain);
  tools::LoggingPerformanceTimer timer("get_transaction_info", "perf.txpool", 1000000,
                                       tools::performance_timer_log_level);
  try
  {
    // Read one state of the pool tables; the batch is never committed.
    LockedTXN batch(m_chain.get_db());
    txpool_tx_meta_t meta;
    if (!m_chain.get_txpool_tx_meta(txid, meta))
    {
      LOG_DEBUG_CAT("txpool", "Failed to find tx in txpool: " << hex_of(txid));
      return false;
    }
    if (!include_sensitive && !matches_category(meta.get_relay_method(), relay_category::public_txs))
      return false;
    blobdata blob = m_chain.get_txpool_tx_blob(txid, relay_category::all);
    const auto parsed = m_parsed_txs.find(txid);
    if (parsed != m_parsed_txs.end())
    {
      td.tx = parsed->second;
    }
    else
    {
      if (!parse_pool_blob(meta, blob, td.tx))
      {
        LOG_ERROR_CAT("txpool", "Failed to parse tx from txpool");
        return false;
      }
      td.tx.cached_hash = txid;
      td.tx.cached_hash_valid = true;
    }
    td.blob_size = blob.size();
    td.weight = meta.weight;
    td.fee = meta.fee;
    td.max_used_block_id = meta.max_used_block_id;
    td.max_used_block_height = meta.max_used_block_height;
    td.kept_by_block = meta.kept_by_block != 0;
    td.last_failed_height = meta.last_failed_height;
    td.last_failed_id = meta.last_failed_id;
    td.receive_time = static_cast<std::time_t>(shown_receive_time(meta, include_sensitive));
    td.last_relayed_time = static_cast<std::time_t>(shown_relay_time(meta, include_sensitive));
    td.relayed = meta.relayed != 0;
    td.do_not_relay = meta.do_not_relay != 0;
    td.double_spend_seen = meta.double_spend_seen;
    if (include_blob)
      td.tx_blob = std::move(blob);
    return true;
  }
  catch (const std::exception& e)
  {
    LOG_ERROR_CAT("txpool", "Failed to get tx from txpool: " << e.what());
    return false;
  }
}

bool tx_memory_pool::get_transactions_info(const std::vector<crypto::hash>& txids,
                                           std::vector<std::pair<crypto::hash, tx_details>>& txs,
                                           bool include_sensitive) const
{
  tools::checked_lock_guard<std::recursive_mutex> l(m_pool_lock);
  return get_transactions_info_locked(txids, txs, include_sensitive);
}

bool tx_memory_pool::get_transactions_info_locked(const std::vector<crypto::hash>& txids,
                                                  std::vector<std::pair<crypto::hash, tx_details>>& txs,
                                                  bool include_sensitive) const
{
  tx_pool_detail::chain_lock cl(m_chain);
  txs.clear();
  for (const crypto::hash& id : txids)
  {
    tx_details details;
    if (get_transaction_info_locked(id, details, include_sensitive, true))
      txs.emplace_back(id, std::move(details));
  }
  return true;
}

bool tx_memory_pool::get_pool_info(std::time_t start_time, bool include_sensitive, std::size_t max_tx_count,
                                   std::vector<std::pair<crypto::hash, tx_details>>& added_txs,
                                   std::vector<crypto::hash>& remaining_added_txids,
                                   std::vector<crypto::hash>& removed_txs, bool& incremental) const
{
  tools::checked_lock_guard<std::recursive_mutex> l(m_pool_lock);
  tx_pool_detail::chain_lock cl(m_chain);
  incremental = !(start_time == 0 || m_added_start_time == 0 || m_removed_start_time == 0 ||
                  start_time <= std::max(m_added_start_time, m_removed_start_time));
  added_txs.clear();
  remaining_added_txids.clear();
  removed_txs.clear();

  if (!incremental)
  {
    LOG_DEBUG_CAT("txpool", "Giving back the whole pool");
    std::vector<crypto::hash> ids;
    get_transaction_hashes_locked(ids, include_sensitive);
    // Cut before reading any details.
    if (ids.size() > max_tx_count)
    {
      remaining_added_txids.assign(ids.begin() + static_cast<std::ptrdiff_t>(max_tx_count), ids.end());
      ids.resize(max_tx_count);
    }
    get_transactions_info_locked(ids, added_txs, include_sensitive);
    return true;
  }

  std::vector<crypto::hash> ids;
  for (const auto& added : m_added_txs)
    if (added.second >= start_time)
      ids.push_back(added.first);
  get_transactions_info_locked(ids, added_txs, include_sensitive);
  if (added_txs.size() > max_tx_count)
  {
    for (std::size_t i = max_tx_count; i < added_txs.size(); ++i)
      remaining_added_txids.push_back(added_txs[i].first);
    added_txs.resize(max_tx_count);
  }
  for (auto it = m_removed_txs.lower_bound(start_time); it != m_removed_txs.end(); ++it)
    if (include_sensitive || !it->second.is_private)
      removed_txs.push_back(it->second.txid);
  return true;
}

} // namespace zazorededa
