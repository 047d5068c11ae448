// Choosing the transactions of a block template, and the backlog a template could take.
#include <algorithm>
#include <cstring>
#include <limits>

#include "blockchain_db/locked_txn.h"
#include "orvik/log.h"
#include "zazorededa_basic/money.h"
#include "zazorededa_basic/staking_rules.h"
#include "zazorededa_basic/zazorededa_basic_impl.h"
#include "zazorededa_core/blockchain/blockchain.h"
#include "zazorededa_core/pool/tx_pool.h"
#include "zazorededa_core/pool/tx_pool_internal.h"

namespace zazorededa {

using tx_pool_detail::hex_of;

namespace {

// Takes the staking rewards of tx's stake outputs from the reserve; false (the reserve
// unchanged) when one of them is not payable. The reward is the one staking rule every
// component uses.
bool reserve_stake_rewards(const transaction& tx, std::uint64_t& reserve)
{
  std::uint64_t left = reserve;
  for (const auto& out : tx.vout)
  {
    const auto* stake = std::get_if<txout_to_stake>(&out.target);
    if (!stake)
      continue;
    std::uint64_t reward = 0;
    if (!tvrl_staking::stake_reward(stake->principal, stake->term_days, reward) || reward > left)
      return false;
    left -= reward;
  }
  reserve = left;
  return true;
}

// The heaviest template: 2 x median - 600 from version 5, 130% of the median - 600
// before; 0 when the median is too small for the allowance (an alternative parent).
std::uint64_t max_template_weight(std::size_t median_weight, std::uint8_t version)
{
  const std::uint64_t base = version >= 5 ? 2 * std::uint64_t(median_weight) : (130 * std::uint64_t(median_weight)) / 100;
  return base > 600 ? base - 600 : 0;
}

} // namespace

bool tx_memory_pool::fill_block_template(block& b, std::size_t median_weight, std::uint64_t already_generated_coins,
                                         std::size_t& total_weight, std::uint64_t& fee,
                                         std::uint64_t& expected_reward, std::uint8_t version,
                                         const tvrl_policy::counters* counters)
{
  tools::checked_lock_guard<std::recursive_mutex> l(m_pool_lock);
  return fill_block_template_locked(b, median_weight, already_generated_coins, total_weight, fee, expected_reward,
                                    version, counters);
}

bool tx_memory_pool::fill_block_template_locked(block& b, std::size_t median_weight,
                                                std::uint64_t already_generated_coins, std::size_t& total_weight,
                                                std::uint64_t& fee, std::uint64_t& expected_reward,
                                                std::uint8_t version, const tvrl_policy::counters* counters)
{
  tx_pool_detail::chain_lock cl(m_chain);

  std::uint64_t reserve_left = m_chain.allows_tvrl_staking_pool(version) ? m_chain.tvrl_staking_reserve_locked() : 0;
  total_weight = 0;
  fee = 0;
  std::uint64_t best_coinbase = 0;
  if (!get_block_reward(median_weight, 0, already_generated_coins, best_coinbase, version, counters))
  {
    LOG_ERROR_CAT("txpool", "Failed to get block reward for empty block");
    return false;
  }
  const std::uint64_t max_total_weight = max_template_weight(median_weight, version);
  std::unordered_set<crypto::key_image> key_images;
  LOG_DEBUG_CAT("txpool", "Filling block template, median weight " << median_weight << ", "
                << m_fee_ordered_txs.size() << " txes in the pool");

  LockedTXN batch(m_chain.get_db());
  static bool missing_meta_logged = false;
  for (const auto& entry : m_fee_ordered_txs)
  {
    const crypto::hash& id = entry.second;
    txpool_tx_meta_t meta;
    if (!m_chain.get_txpool_tx_meta(id, meta))
    {
      if (!missing_meta_logged)
      {
        missing_meta_logged = true;
        LOG_ERROR_CAT("txpool", "  failed to find tx meta: " << hex_of(id) << " (will only print once)");
      }
      continue;
    }
    const relay_method method = meta.get_relay_method();
    LOG_DEBUG_CAT("txpool", "Considering " << hex_of(id) << ", weight " << meta.weight << ", current block weight "
                  << total_weight << "/" << max_total_weight << ", current coinbase " << print_money(best_coinbase)
                  << ", relay method " << unsigned(method));
    if (!matches_category(method, relay_category::public_or_unrelayed) &&
        !(m_mine_embargoed_txs && method == relay_method::embargoed))
    {
      LOG_DEBUG_CAT("txpool", "  tx relay method is " << unsigned(method));
      continue;
    }
    if (meta.pruned)
    {
      LOG_DEBUG_CAT("txpool", "  tx is pruned");
      continue;
    }
    if (total_weight + meta.weight > max_total_weight)
    {
      LOG_DEBUG_CAT("txpool", "  would exceed maximum block weight");
      continue;
    }
    std::uint64_t coinbase = 0;
    if (version >= 5)
    {
      std::uint64_t block_reward = 0;
      if (!get_block_reward(median_weight, total_weight + meta.weight, already_generated_coins, block_reward, version,
                            counters))
      {
        LOG_DEBUG_CAT("txpool", "  would exceed maximum block weight");
        continue;
      }
      const std::uint64_t max = std::numeric_limits<std::uint64_t>::max();
      if (block_reward > max - fee || block_reward + fee > max - meta.fee)
        continue;
      coinbase = block_reward + fee + meta.fee;
      // Single precision on purpose: a gain below its rounding does not count.
      const std::uint64_t threshold = static_cast<std::uint64_t>(static_cast<float>(best_coinbase));
      if (coinbase < threshold)
      {
        LOG_DEBUG_CAT("txpool", "  would decrease coinbase to " << print_money(coinbase));
        continue;
      }
    }
    else if (total_weight > median_weight)
    {
      LOG_DEBUG_CAT("txpool", "  would exceed median block weight");
      break;
    }

    const blobdata blob = m_chain.get_txpool_tx_blob(id, relay_category::all);
    transaction tx;
    const txpool_tx_meta_t original = meta;
    bool ready = false;
    try
    {
      ready = is_transaction_ready_to_go(meta, id, blob, tx);
    }
    catch (const std::exception& e)
    {
      LOG_ERROR_CAT("txpool", "Failed to check transaction readiness: " << e.what());
    }
    if (std::memcmp(&original, &meta, sizeof(meta)) != 0)
    {
      try
      {
        m_chain.update_txpool_tx(id, meta);
      }
      catch (const std::exception& e)
      {
        LOG_ERROR_CAT("txpool", "Failed to update tx meta: " << e.what());
      }
    }
    if (!ready)
    {
      LOG_DEBUG_CAT("txpool", "  not ready to go");
      continue;
    }
    if (have_key_images(key_images, tx))
    {
      LOG_DEBUG_CAT("txpool", "  key images already seen");
      continue;
    }
    if (!reserve_stake_rewards(tx, reserve_left))
      continue;

    b.tx_hashes.push_back(id);
    total_weight += meta.weight;
    fee += meta.fee;
    if (version >= 5)
    {
      best_coinbase = coinbase;
    }
    else
    {
      // No per-candidate coinbase below version 5: the template's is its reward plus fees.
      std::uint64_t block_reward = 0;
      if (get_block_reward(median_weight, total_weight, already_generated_coins, block_reward, version, counters))
        best_coinbase = block_reward + fee;
    }
    append_key_images(key_images, tx);
    LOG_DEBUG_CAT("txpool", "  added, new block weight " << total_weight << "/" << max_total_weight << ", coinbase "
                  << print_money(best_coinbase));
  }
  batch.commit();
  expected_reward = best_coinbase;
  LOG_DEBUG_CAT("txpool", "Block template filled with " << b.tx_hashes.size() << " txes, weight " << total_weight
                << "/" << max_total_weight << ", coinbase " << print_money(best_coinbase) << " (including "
                << print_money(fee) << " in fees)");
  return true;
}

void tx_memory_pool::get_block_template_backlog(std::vector<tx_block_template_backlog_entry>& backlog,
                                                bool include_private) const
{
  tools::checked_lock_guard<std::recursive_mutex> l(m_pool_lock);
  tx_pool_detail::chain_lock cl(m_chain);
  std::vector<tx_block_template_backlog_entry> entries;
  std::uint64_t total = 0;
  m_chain.for_all_txpool_txes([&](const crypto::hash& id, const txpool_tx_meta_t& meta, const blobdata_ref*) {
    entries.push_back({id, meta.weight, meta.fee});
    total += meta.weight;
    return true;
  }, false, include_private ? relay_category::all : relay_category::public_txs);

  const std::uint64_t median = m_chain.get_current_cumulative_block_weight_median();
  const std::uint64_t limit = median + median / 8;
  if (total > limit)
    std::stable_sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) {
      return a.fee * b.weight > b.fee * a.weight;
    });

  backlog.clear();
  std::unordered_set<crypto::key_image> key_images;
  std::uint64_t running = 0;
  for (const auto& e : entries)
  {
    try
    {
      txpool_tx_meta_t meta;
      blobdata blob;
      if (!m_chain.get_txpool_tx_meta(e.id, meta) || !m_chain.get_txpool_tx_blob(e.id, blob, relay_category::all))
        continue;
      transaction tx;
      if (!is_transaction_ready_to_go(meta, e.id, blob, tx))
        continue;
      if (have_key_images(key_images, tx))
        continue;
      append_key_images(key_images, tx);
      backlog.push_back(e);
      running += e.weight;
      if (running > limit)
        break;
    }
    catch (const std::exception& ex)
    {
      LOG_ERROR_CAT("txpool", "Failed to check transaction readiness: " << ex.what());
    }
  }
}

} // namespace zazorededa
