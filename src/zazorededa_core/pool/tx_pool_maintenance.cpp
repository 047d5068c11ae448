// Maintenance passes over the pool: the sweep of transactions stuck too long, the
// re-admission of everything under a new fork version, and the stake-claim sweep.
#include <unordered_set>

#include "blockchain_db/locked_txn.h"
#include "common/chain_clock.h"
#include "orvik/log.h"
#include "zazorededa_basic/zazorededa_format_utils.h"
#include "zazorededa_core/blockchain/blockchain.h"
#include "zazorededa_core/pool/tx_pool.h"
#include "zazorededa_core/pool/tx_pool_internal.h"

namespace zazorededa {

using tx_pool_detail::age_since;
using tx_pool_detail::hex_of;

namespace {
constexpr std::uint64_t STUCK_CHECK_INTERVAL_US = 30000000;
constexpr std::uint64_t MAX_AGE_SECONDS = 86400 * 3;
constexpr std::uint64_t MAX_AGE_KEPT_BY_BLOCK_SECONDS = 86400 * 7;
} // namespace

void tx_memory_pool::on_idle()
{
  const std::uint64_t now_us = m_chain.get_clock().wall_us();
  if (now_us - m_stuck_check_timer.last_run_us > m_stuck_check_timer.interval_us)
  {
    remove_stuck_transactions();
    m_stuck_check_timer.last_run_us = m_chain.get_clock().wall_us();
    m_stuck_check_timer.interval_us = STUCK_CHECK_INTERVAL_US;
  }
}

bool tx_memory_pool::remove_stuck_transactions()
{
  tools::checked_lock_guard<std::recursive_mutex> l(m_pool_lock);
  tx_pool_detail::chain_lock cl(m_chain);

  struct outdated
  {
    crypto::hash id;
    std::uint64_t weight;
    bool is_private;
  };
  std::vector<outdated> found;
  const std::uint64_t now = static_cast<std::uint64_t>(now_seconds());
  m_chain.for_all_txpool_txes([&](const crypto::hash& id, const txpool_tx_meta_t& meta, const blobdata_ref*)
                                REQUIRES(m_pool_lock) {
    const std::uint64_t age = age_since(now, meta.receive_time);
    const bool stale = meta.kept_by_block ? age > MAX_AGE_KEPT_BY_BLOCK_SECONDS : age > MAX_AGE_SECONDS;
    if (stale)
    {
      LOG_INFO_CAT("txpool", "Tx " << hex_of(id) << " removed from tx pool due to outdated, age: " << age);
      m_timed_out_txs.insert(id);
      found.push_back({id, meta.weight, !matches_category(meta.get_relay_method(), relay_category::public_txs)});
    }
    return true;
  }, false, relay_category::all);
  if (found.empty())
    return true;

  // Memory follows only the removals the store commits: a record left in the store
  // keeps its fee-ordered entry, weight and key images until a later sweep gets it.
  std::vector<std::pair<const outdated*, transaction_prefix>> removed;
  bool committed = true;
  {
    LockedTXN batch(m_chain.get_db());
    for (const outdated& o : found)
    {
      try
      {
        const blobdata blob = m_chain.get_txpool_tx_blob(o.id, relay_category::all);
        transaction_prefix prefix;
        if (!parse_and_validate_tx_prefix_from_blob(blob, prefix))
        {
          LOG_ERROR_CAT("txpool", "Failed to parse tx from txpool");
          continue;
        }
        m_chain.remove_txpool_tx(o.id);
        removed.emplace_back(&o, std::move(prefix));
      }
      catch (const std::exception&)
      {
        LOG_WARNING_CAT("txpool", "Failed to remove stuck transaction: " << hex_of(o.id));
      }
    }
    try
    {
      batch.commit();
    }
    catch (const std::exception& e)
    {
      LOG_WARNING_CAT("txpool", "Failed to remove stuck transactions: " << e.what());
      committed = false;
    }
  }
  if (committed)
  {
    for (const auto& r : removed)
    {
      reduce_txpool_weight(r.first->weight);
      remove_transaction_keyimages_locked(r.second, r.first->id);
      remove_tx_from_transient_lists(find_tx_in_sorted_container(r.first->id), r.first->id, r.first->is_private);
    }
  }
  ++m_cookie;
  return true;
}

std::size_t tx_memory_pool::validate(std::uint8_t version)
{
  tools::checked_lock_guard<std::recursive_mutex> l(m_pool_lock);
  tx_pool_detail::chain_lock cl(m_chain);

  m_added_txs.clear();
  m_removed_txs.clear();
  m_added_start_time = 0;
  m_removed_start_time = 0;
  LOG_INFO_CAT("txpool", "Validating txpool contents for v" << unsigned(version));

  LockedTXN batch(m_chain.get_db());
  std::vector<std::pair<crypto::hash, txpool_tx_meta_t>> copied;
  m_chain.for_all_txpool_txes([&copied](const crypto::hash& id, const txpool_tx_meta_t& meta, const blobdata_ref*) {
    if (!meta.pruned)
      copied.emplace_back(id, meta);
    return true;
  }, false, relay_category::all);

  std::size_t readmitted = 0;
  for (const auto& entry : copied)
  {
    const crypto::hash& id = entry.first;
    const txpool_tx_meta_t& meta = entry.second;
    try
    {
      transaction tx;
      blobdata blob;
      std::size_t weight = 0;
      std::uint64_t fee = 0;
      bool relayed = false, do_not_relay = false, double_spend_seen = false, pruned = false;
      if (!take_tx_locked(id, tx, blob, weight, fee, relayed, do_not_relay, double_spend_seen, pruned, false))
      {
        LOG_ERROR_CAT("txpool", "Failed to get tx " << hex_of(id) << " from txpool for re-validation");
        continue;
      }
      tx_verification_context tvc{};
      if (!add_tx_locked(tx, id, blob, meta.weight, tvc, meta.get_relay_method(), relayed, version, 0))
      {
        LOG_INFO_CAT("txpool", "Failed to re-validate tx " << hex_of(id) << " for v" << unsigned(version)
                     << ", dropped");
        continue;
      }
      // Back with the receive time, relay state and check results it had before.
      m_chain.update_txpool_tx(id, meta);
      ++readmitted;
    }
    catch (const std::exception&)
    {
      LOG_ERROR_CAT("txpool", "Failed to re-validate tx from pool");
    }
  }
  batch.commit();
  const std::size_t dropped = copied.size() - readmitted;
  if (dropped != 0)
    ++m_cookie;
  return dropped;
}

void tx_memory_pool::remove_invalid_staking_claims()
{
  tools::checked_lock_guard<std::recursive_mutex> l(m_pool_lock);
  remove_invalid_staking_claims_locked();
}

void tx_memory_pool::remove_invalid_staking_claims_locked()
{
  tx_pool_detail::chain_lock cl(m_chain);

  std::unordered_set<crypto::hash> claims;
  for (const auto& entry : m_stake_claim_index)
    claims.insert(entry.second);

  std::vector<crypto::hash> flush;
  for (const crypto::hash& id : claims)
  {
    blobdata blob;
    if (!get_transaction_locked(id, blob, relay_category::all))
      continue;
    transaction tx;
    if (!parse_and_validate_tx_from_blob(blob, tx))
    {
      flush.push_back(id);
      continue;
    }
    std::uint64_t max_used_block_height = 0;
    crypto::hash max_used_block_id{};
    tx_verification_context tvc{};
    if (!m_chain.check_tx_inputs_locked(tx, max_used_block_height, max_used_block_id, tvc, false))
      flush.push_back(id);
  }
  m_chain.flush_txes_from_pool(flush);
}

} // namespace zazorededa
