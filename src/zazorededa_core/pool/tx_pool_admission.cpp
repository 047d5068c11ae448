// Pool admission, the cached input check in front of the chain's, the double-spend
// marks on conflicting pool transactions, and pruning to the weight limit.
//
// Store and memory agree after every call: memory changes are made inside the store
// batch and taken back when the batch does not commit.
#include <cstring>
#include <limits>
#include <random>
#include <typeinfo>

#include "blockchain_db/locked_txn.h"
#include "common/scope_timing.h"
#include "crypto/random.h"
#include "orvik/log.h"
#include "zazorededa_basic/money.h"
#include "zazorededa_basic/staking_native_features.h"
#include "zazorededa_basic/tx_checks.h"
#include "zazorededa_basic/zazorededa_basic_impl.h"
#include "zazorededa_basic/zazorededa_format_utils.h"
#include "zazorededa_core/blockchain/blockchain.h"
#include "zazorededa_core/pool/tx_pool.h"
#include "zazorededa_core/pool/tx_pool_internal.h"
#include "zazorededa_core/tx_verification_utils.h"

namespace zazorededa {

using tx_pool_detail::fee_per_byte_of;
using tx_pool_detail::hex_of;
using tx_pool_detail::input_kind_name;

namespace {

constexpr std::size_t MAX_TX_EXTRA_SIZE = 1060;
constexpr double FORWARD_DELAY_AVERAGE_SECONDS = 22;

// Seconds until a forwarded transaction is passed on.
std::uint64_t draw_forward_delay()
{
  crypto::random_device rd;
  std::poisson_distribution<std::uint64_t> delay(FORWARD_DELAY_AVERAGE_SECONDS);
  return delay(rd);
}

} // namespace

bool tx_memory_pool::check_tx_inputs(const std::function<transaction&()>& get_tx, const crypto::hash& txid,
                                     std::uint64_t& max_used_block_height, crypto::hash& max_used_block_id,
                                     tx_verification_context& tvc, bool kept_by_block) const
{
  if (kept_by_block)
    return m_chain.check_tx_inputs(get_tx(), max_used_block_height, max_used_block_id, tvc, true);

  const auto cached = m_input_check_cache.find(txid);
  if (cached != m_input_check_cache.end())
  {
    max_used_block_height = std::get<2>(cached->second);
    max_used_block_id = std::get<3>(cached->second);
    tvc = std::get<1>(cached->second);
    return std::get<0>(cached->second);
  }
  const bool ok = m_chain.check_tx_inputs(get_tx(), max_used_block_height, max_used_block_id, tvc, false);
  m_input_check_cache.emplace(txid, std::make_tuple(ok, tvc, max_used_block_height, max_used_block_id));
  return ok;
}

bool tx_memory_pool::add_tx(transaction& tx, tx_verification_context& tvc, relay_method tx_relay, bool relayed,
                            std::uint8_t version, std::uint8_t checked_hf_version)
{
  tools::checked_lock_guard<std::recursive_mutex> l(m_pool_lock);
  return add_tx_locked(tx, tvc, tx_relay, relayed, version, checked_hf_version);
}

bool tx_memory_pool::add_tx_locked(transaction& tx, tx_verification_context& tvc, relay_method tx_relay, bool relayed,
                                   std::uint8_t version, std::uint8_t checked_hf_version)
{
  blobdata blob;
  if (!tx_to_blob(tx, blob) || blob.empty())
    return false;
  crypto::hash id{};
  if (!get_transaction_hash(tx, id))
    return false;
  const std::uint64_t weight = get_transaction_weight(tx, blob.size());
  return add_tx_locked(tx, id, blob, weight, tvc, tx_relay, relayed, version, checked_hf_version);
}

bool tx_memory_pool::add_tx(transaction& tx, const crypto::hash& id, const blobdata& blob, std::size_t tx_weight,
                            tx_verification_context& tvc, relay_method tx_relay, bool relayed, std::uint8_t version,
                            std::uint8_t checked_hf_version)
{
  tools::checked_lock_guard<std::recursive_mutex> l(m_pool_lock);
  return add_tx_locked(tx, id, blob, tx_weight, tvc, tx_relay, relayed, version, checked_hf_version);
}

bool tx_memory_pool::add_tx_locked(transaction& tx, const crypto::hash& id, const blobdata& blob,
                                   std::size_t tx_weight, tx_verification_context& tvc, relay_method tx_relay,
                                   bool relayed, std::uint8_t version, std::uint8_t checked_hf_version)
{
  tools::LoggingPerformanceTimer timer("add_tx", "perf.txpool", 1000000, tools::performance_timer_log_level);
  const bool kept = tx_relay == relay_method::in_block;
  const bool native = tvrl_staking::has_native_features(tx);

  std::uint64_t fee = 0;
  if (!passes_admission_rules(tx, id, blob, tx_weight, tvc, kept, native, version, checked_hf_version, fee))
    return false;

  tvc.m_verification_failed = true;
  const std::time_t receive_time = now_seconds();
  crypto::hash max_used_block_id{};
  std::uint64_t max_used_block_height = 0;
  txpool_tx_meta_t meta;
  std::memset(&meta, 0, sizeof(meta));
  const double fee_per_byte = fee_per_byte_of(fee, tx_weight);
  const bool inputs_ok = check_tx_inputs([&tx]() -> transaction& { return tx; }, id, max_used_block_height,
                                         max_used_block_id, tvc, kept);

  relay_method stored_method = tx_relay;
  if (!inputs_ok)
  {
    if (!kept || native)
    {
      LOG_INFO_CAT("txpool", "tx used wrong inputs, rejected");
      tvc.m_verification_failed = true;
      tvc.m_invalid_input = true;
      return false;
    }
    if (!keep_unverified_block_tx(tx, id, blob, tx_weight, fee, fee_per_byte, receive_time, relayed, meta, tvc))
      return false;
    stored_method = relay_method::in_block;
  }
  else
  {
    try
    {
      if (kept)
        m_parsed_txs.emplace(id, tx);
      tx_pool_detail::chain_lock cl(m_chain);
      LockedTXN batch(m_chain.get_db());
      const bool existing = m_chain.get_txpool_tx_meta(id, meta);
      bool write = true;
      if (existing)
      {
        if (tx_relay == relay_method::embargoed)
        {
          // Offered under embargo again: the transaction has been seen, so broadcast it.
          if (meta.embargoed)
          {
            write = meta.upgrade_relay_method(relay_method::broadcast);
            stored_method = relay_method::broadcast;
          }
          else
          {
            write = meta.upgrade_relay_method(relay_method::embargoed);
          }
        }
        else
        {
          write = meta.upgrade_relay_method(tx_relay);
        }
      }
      else
      {
        meta.set_relay_method(relay_method::not_relayed);
        meta.upgrade_relay_method(tx_relay);
      }

      if (write)
      {
        const relay_method recorded = meta.get_relay_method();
        std::memset(&meta, 0, sizeof(meta));
        meta.set_relay_method(recorded);
        meta.max_used_block_id = max_used_block_id;
        meta.max_used_block_height = max_used_block_height;
        meta.receive_time = static_cast<std::uint64_t>(receive_time);
        meta.relayed = relayed;
        meta.weight = tx_weight;
        meta.fee = fee;
        meta.pruned = tx.pruned;
        if (stored_method == relay_method::forwarded)
        {
          // Due later, at a random delay; the relay scan must look no later than that.
          const std::time_t due = now_seconds() + static_cast<std::time_t>(draw_forward_delay());
          meta.last_relayed_time = static_cast<std::uint64_t>(due);
          std::time_t current = m_next_relay_check.load();
          while (due < current && !m_next_relay_check.compare_exchange_weak(current, due))
          {
          }
        }
        else
        {
          meta.last_relayed_time = std::numeric_limits<std::uint64_t>::max();
        }

        if (!insert_key_images(tx, id, stored_method))
          return false;
        const bool was_listed = m_added_txs.count(id) != 0;
        const auto old_entry = find_tx_in_sorted_container(id);
        const auto old_key = old_entry != m_fee_ordered_txs.end() ? old_entry->first
                                                                   : std::pair<double, std::time_t>{0, 0};
        const std::time_t old_added = was_listed ? m_added_txs[id] : 0;
        try
        {
          m_chain.remove_txpool_tx(id);
        }
        catch (const std::exception&)
        {
          // Nothing stored yet under this id.
        }
        try
        {
          m_chain.add_txpool_tx(id, blob, meta);
          add_tx_to_transient_lists(id, fee_per_byte, receive_time);
          batch.commit();
        }
        catch (...)
        {
          batch.abort();
          // The write may have failed before the new fee-ordered entry was made.
          drop_fee_ordered_entry(id);
          if (!existing)
          {
            remove_transaction_keyimages(tx, id);
            m_added_txs.erase(id);
          }
          else if (was_listed)
          {
            m_fee_ordered_txs.emplace(old_key, id);
            m_added_txs[id] = old_added;
          }
          else
          {
            m_added_txs.erase(id);
          }
          // Inside a batch of the caller's, the removal above stays in the store.
          if (!batch.started_batch())
            index_stored_records();
          throw;
        }
      }
      else
      {
        batch.commit();
      }
      tvc.m_added_to_pool = !existing;
      tvc.m_verification_failed = false;
      if (!existing)
        m_pool_weight += tx_weight;
    }
    catch (const std::exception& e)
    {
      LOG_ERROR_CAT("txpool", "internal error: error adding transaction to txpool: " << e.what());
      return false;
    }
  }

  if (fee != 0 && stored_method != relay_method::forwarded)
    tvc.m_relay_method = stored_method;
  ++m_cookie;
  LOG_INFO_CAT("txpool", "Transaction added to pool: txid " << hex_of(id) << " weight: " << tx_weight
               << " fee/byte: " << fee_per_byte << ", count: " << m_added_txs.size());
  prune_locked(m_pool_max_weight);
  return true;
}

// The rules a transaction must pass before its inputs are checked (timed out, shape,
// non-input consensus, fee and policy, spent key images); false with tvc's reasons set.
// fee receives the transaction's fee once the shape checks passed.
bool tx_memory_pool::passes_admission_rules(const transaction& tx, const crypto::hash& id, const blobdata& blob,
                                            std::size_t tx_weight, tx_verification_context& tvc, bool kept,
                                            bool native, std::uint8_t version, std::uint8_t checked_hf_version,
                                            std::uint64_t& fee)
{
  if (!kept && m_timed_out_txs.count(id))
  {
    tvc.m_verification_failed = true;
    return false;
  }

  if (native)
  {
    bool shape_ok = m_chain.allows_tvrl_staking_pool(version) && (tx.version == 3 || tx.version == 2) &&
                    !tx.pruned && blob.size() <= get_max_tx_size() &&
                    tx_weight <= get_transaction_weight_limit(version);
    for (const auto& in : tx.vin)
      if (shape_ok)
        shape_ok = tx.version == 3 ? std::holds_alternative<txin_from_stake>(in)
                                   : std::holds_alternative<txin_to_key>(in);
    if (!shape_ok)
    {
      tvc.m_verification_failed = true;
      tvc.m_invalid_input = true;
      return false;
    }
  }
  else if (version != checked_hf_version && !ver_non_input_consensus(tx, tvc, version))
  {
    LOG_INFO_CAT("txpool", "transaction " << hex_of(id) << " failed non-input consensus rule checks");
    tvc.m_verification_failed = true;
    return false;
  }

  fee = get_tx_fee(tx);
  if (!kept)
  {
    bool fee_ok = false;
    try
    {
      fee_ok = m_chain.check_fee(tx_weight, fee);
    }
    catch (const std::exception&)
    {
      fee_ok = false;
    }
    if (!fee_ok)
    {
      tvc.m_fee_too_low = true;
      tvc.m_verification_failed = true;
      tvc.m_policy_rejected = true;
      return false;
    }
    if (tx.extra.size() > MAX_TX_EXTRA_SIZE)
    {
      LOG_INFO_CAT("txpool", "transaction tx-extra is too big: " << tx.extra.size() << " bytes, the limit is: "
                   << MAX_TX_EXTRA_SIZE);
      tvc.m_tx_extra_too_big = true;
      tvc.m_verification_failed = true;
      tvc.m_policy_rejected = true;
      return false;
    }
    if (tx.unlock_time != 0)
    {
      LOG_INFO_CAT("txpool", "transaction unlock time is not zero: " << tx.unlock_time);
      tvc.m_nonzero_unlock_time = true;
      tvc.m_verification_failed = true;
      tvc.m_policy_rejected = true;
      return false;
    }
  }

  if (!kept || tx.version == 3)
  {
    if (have_tx_keyimges_as_spent_locked(tx, id))
    {
      if (tx.version != 3)
        mark_double_spend_locked(tx);
      LOG_INFO_CAT("txpool", "Transaction with id= " << hex_of(id) << " used already spent key images");
      tvc.m_double_spend = true;
      tvc.m_verification_failed = true;
      tvc.m_policy_rejected = true;
      return false;
    }
  }
  return true;
}

// Stores a transaction that came in a block although its inputs do not verify against
// this chain now, marked as such in tvc; false when it could not be stored.
bool tx_memory_pool::keep_unverified_block_tx(const transaction& tx, const crypto::hash& id, const blobdata& blob,
                                              std::size_t tx_weight, std::uint64_t fee, double fee_per_byte,
                                              std::time_t receive_time, bool relayed, txpool_tx_meta_t& meta,
                                              tx_verification_context& tvc)
{
  // Came in a block: kept although its inputs do not verify against this chain now.
  try
  {
    meta.weight = tx_weight;
    meta.fee = fee;
    meta.max_used_block_id = crypto::hash{};
    meta.max_used_block_height = 0;
    meta.last_failed_height = 0;
    meta.last_failed_id = crypto::hash{};
    meta.receive_time = static_cast<std::uint64_t>(receive_time);
    meta.last_relayed_time = static_cast<std::uint64_t>(now_seconds());
    meta.relayed = relayed;
    meta.set_relay_method(relay_method::in_block);
    meta.double_spend_seen = have_tx_keyimges_as_spent_locked(tx, id);
    meta.pruned = tx.pruned;
    m_parsed_txs.emplace(id, tx);

    tx_pool_detail::chain_lock cl(m_chain);
    LockedTXN batch(m_chain.get_db());
    if (!insert_key_images(tx, id, relay_method::in_block))
      return false;
    try
    {
      m_chain.add_txpool_tx(id, blob, meta);
      add_tx_to_transient_lists(id, fee_per_byte, receive_time);
      batch.commit();
    }
    catch (...)
    {
      // The store keeps nothing of this call, so neither may memory. The write may have
      // failed before the fee-ordered entry was made.
      batch.abort();
      remove_transaction_keyimages(tx, id);
      drop_fee_ordered_entry(id);
      m_added_txs.erase(id);
      if (!batch.started_batch())
        index_stored_records();
      throw;
    }
  }
  catch (const std::exception& e)
  {
    LOG_ERROR_CAT("txpool", "Error adding transaction to txpool: " << e.what());
    return false;
  }
  tvc.m_verification_impossible = true;
  tvc.m_added_to_pool = true;
  tvc.m_verification_failed = false;
  m_pool_weight += tx_weight;
  return true;
}

void tx_memory_pool::mark_double_spend(const transaction& tx)
{
  tools::checked_lock_guard<std::recursive_mutex> l(m_pool_lock);
  mark_double_spend_locked(tx);
}

void tx_memory_pool::mark_double_spend_locked(const transaction& tx)
{
  tx_pool_detail::chain_lock cl(m_chain);
  LockedTXN batch(m_chain.get_db());
  if (tx.vin.empty())
  {
    batch.commit();
    return;
  }
  // A transaction offered again finds its own record among the spenders: that one is
  // no double spend of itself.
  crypto::hash own_id{};
  const bool have_own_id = get_transaction_hash(tx, own_id);
  bool changed = false;
  for (const auto& in : tx.vin)
  {
    const auto* key_in = std::get_if<txin_to_key>(&in);
    if (!key_in)
    {
      LOG_ERROR_CAT("txpool", "wrong variant type: " << input_kind_name(in) << ", expected "
                    << typeid(txin_to_key).name());
      return;
    }
    const auto it = m_key_image_index.find(key_in->k_image);
    if (it == m_key_image_index.end())
      continue;
    for (const crypto::hash& spender : it->second)
    {
      if (have_own_id && spender == own_id)
        continue;
      txpool_tx_meta_t meta;
      if (!m_chain.get_txpool_tx_meta(spender, meta))
      {
        LOG_ERROR_CAT("txpool", "Failed to find tx meta in txpool");
        continue;
      }
      if (meta.double_spend_seen)
        continue;
      LOG_DEBUG_CAT("txpool", "Marking " << hex_of(spender) << " as double spending " << hex_of(key_in->k_image));
      meta.double_spend_seen = 1;
      try
      {
        m_chain.update_txpool_tx(spender, meta);
      }
      catch (const std::exception& e)
      {
        LOG_ERROR_CAT("txpool", "Failed to update tx meta: " << e.what());
      }
      changed = true;
    }
  }
  batch.commit();
  if (changed)
    ++m_cookie;
}

void tx_memory_pool::prune(std::size_t bytes)
{
  tools::checked_lock_guard<std::recursive_mutex> l(m_pool_lock);
  prune_locked(bytes);
}

void tx_memory_pool::prune_locked(std::size_t bytes)
{
  if (m_fee_ordered_txs.empty())
    return;
  if (bytes == 0)
    bytes = m_pool_max_weight;
  tx_pool_detail::chain_lock cl(m_chain);
  LockedTXN batch(m_chain.get_db());

  // What this pass removed, to put back in memory if the store does not commit it.
  struct pruned_entry
  {
    sorted_tx_container::value_type entry;
    std::time_t added;
    transaction_prefix prefix;
    txpool_tx_meta_t meta;
  };
  std::vector<pruned_entry> pruned;
  static bool missing_meta_logged = false;
  bool ended_early = false;

  auto it = std::prev(m_fee_ordered_txs.end());
  try
  {
    while (it != m_fee_ordered_txs.begin())
    {
      if (m_pool_weight <= bytes)
        break;
      const crypto::hash id = it->second;
      txpool_tx_meta_t meta;
      if (!m_chain.get_txpool_tx_meta(id, meta))
      {
        if (!missing_meta_logged)
        {
          LOG_ERROR_CAT("txpool", "Failed to find tx_meta in txpool (will only print once)");
          missing_meta_logged = true;
        }
        --it;
        continue;
      }
      if (meta.kept_by_block)
      {
        --it;
        continue;
      }
      const blobdata blob = m_chain.get_txpool_tx_blob(id, relay_category::all);
      transaction_prefix prefix;
      if (!parse_and_validate_tx_prefix_from_blob(blob, prefix))
      {
        LOG_ERROR_CAT("txpool", "Failed to parse tx from txpool");
        ended_early = true;
        break;
      }
      LOG_INFO_CAT("txpool", "Pruning tx " << hex_of(id) << " from txpool: weight: " << meta.weight
                   << ", fee/byte: " << it->first.first);
      m_chain.remove_txpool_tx(id);
      reduce_txpool_weight(meta.weight);
      remove_transaction_keyimages_locked(prefix, id);
      LOG_INFO_CAT("txpool", "Pruned tx " << hex_of(id) << " from txpool: weight: " << meta.weight
                   << ", fee/byte: " << it->first.first);
      const auto entry = it--;
      const auto added = m_added_txs.find(id);
      pruned.push_back({*entry, added != m_added_txs.end() ? added->second : 0, prefix, meta});
      remove_tx_from_transient_lists(entry, id, !matches_category(meta.get_relay_method(), relay_category::public_txs));
    }
  }
  catch (const std::exception& e)
  {
    LOG_ERROR_CAT("txpool", "Error while pruning txpool: " << e.what());
    ended_early = true;
  }

  // Removals made before an early end are complete in store and memory alike: keep them.
  bool committed = true;
  try
  {
    batch.commit();
  }
  catch (const std::exception& e)
  {
    LOG_ERROR_CAT("txpool", "Error while pruning txpool: " << e.what());
    committed = false;
  }
  if (!committed)
  {
    // The store still holds every transaction of this pass: so does memory again.
    for (const auto& p : pruned)
    {
      insert_key_images(p.prefix, p.entry.second, p.meta.get_relay_method());
      m_fee_ordered_txs.insert(p.entry);
      m_added_txs[p.entry.second] = p.added;
      m_pool_weight += p.meta.weight;
    }
    return;
  }
  // A pass that ended early is no change to report, even with removals kept.
  if (!pruned.empty() && !ended_early)
    ++m_cookie;
  if (!ended_early && m_pool_weight > bytes)
    LOG_INFO_CAT("txpool", "Pool weight after pruning is larger than limit: " << m_pool_weight << "/" << bytes);
}

} // namespace zazorededa
