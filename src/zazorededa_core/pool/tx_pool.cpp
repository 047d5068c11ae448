// Pool object, start-up load from the store, weight bookkeeping and the removed list.
#include "zazorededa_core/pool/tx_pool.h"

#include <chrono>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <typeinfo>
#include <variant>

#include "blockchain_db/blockchain_db.h"
#include "blockchain_db/locked_txn.h"
#include "common/chain_clock.h"
#include "orvik/debug_lock_sleep.h"
#include "orvik/hex.h"
#include "orvik/log.h"
#include "zazorededa_basic/staking_native_features.h"
#include "zazorededa_basic/zazorededa_format_utils.h"
#include "zazorededa_core/blockchain/blockchain.h"
#include "zazorededa_core/pool/tx_pool_internal.h"

namespace zazorededa {

namespace {
constexpr std::size_t DEFAULT_POOL_MAX_WEIGHT = 648000000;
constexpr std::size_t REMOVED_LIST_MAX = 20000;
constexpr std::size_t REMOVED_LIST_TRIM = 5001;
constexpr std::time_t REMOVED_LIST_MAX_AGE = 1800;
} // namespace

namespace tx_pool_detail {

std::string hex_id(const void* data, std::size_t size)
{
  std::ostringstream s;
  orvik::to_hex::formatted(s, {static_cast<const std::uint8_t*>(data), size});
  return s.str();
}

const char* input_kind_name(const txin_v& in)
{
  const char* name = std::visit([](const auto& v) { return typeid(v).name(); }, in);
  // Names of file-local types start with a '*' under GCC.
  return *name == '*' ? name + 1 : name;
}

bool parse_pool_blob(const txpool_tx_meta_t& meta, blobdata_ref blob, transaction& tx)
{
  return meta.pruned ? parse_and_validate_tx_base_from_blob(blob, tx) : parse_and_validate_tx_from_blob(blob, tx);
}

chain_lock::chain_lock(Blockchain& chain) : m_chain(chain)
{
  const std::uint32_t ms = orvik::debug::g_test_dbg_lock_sleep.load();
  if (ms != 0)
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
  m_chain.lock();
}

chain_lock::~chain_lock() { m_chain.unlock(); }

} // namespace tx_pool_detail

using tx_pool_detail::hex_id;

tx_memory_pool::tx_memory_pool(Blockchain& chain)
  : m_chain(chain), m_pool_max_weight(DEFAULT_POOL_MAX_WEIGHT)
{
  const std::time_t now = std::time(nullptr);
  if (now < 0)
    throw std::runtime_error("Unexpected time_t (system clock) value");
  m_next_relay_check = now;
}

std::time_t tx_memory_pool::now_seconds() const
{
  // The chain's clock, so that tests move both together.
  return static_cast<std::time_t>(m_chain.get_clock().wall_seconds());
}

bool tx_memory_pool::init(std::size_t max_txpool_weight, bool mine_embargoed)
{
  tools::checked_lock_guard<std::recursive_mutex> l(m_pool_lock);
  tx_pool_detail::chain_lock cl(m_chain);

  m_pool_max_weight = max_txpool_weight ? max_txpool_weight : DEFAULT_POOL_MAX_WEIGHT;
  m_removed_txs.clear();
  m_added_start_time = 0;
  m_removed_start_time = 0;
  if (!index_stored_records())
    return false;

  m_mine_embargoed_txs = mine_embargoed;
  m_cookie = 0;
  // The constructor could only read the system clock (the manager is built after the
  // pool); from here on relay times follow the chain's clock. A scan at now misses
  // nothing that was due earlier.
  m_next_relay_check = now_seconds();
  return true;
}

bool tx_memory_pool::index_stored_records()
{
  m_fee_ordered_txs.clear();
  m_added_txs.clear();
  m_key_image_index.clear();
  m_stake_claim_index.clear();
  m_pool_weight = 0;

  std::vector<crypto::hash> remove;
  const std::uint8_t hf = m_chain.get_hard_fork()->get_current_version();
  for (int pass = 0; pass < 2; ++pass)
  {
    const bool ok = m_chain.for_all_txpool_txes(
      [&](const crypto::hash& id, const txpool_tx_meta_t& meta, const blobdata_ref* blob) REQUIRES(m_pool_lock) {
        if ((meta.kept_by_block != 0) != (pass == 1))
          return true;
        if (m_chain.have_tx(id))
        {
          remove.push_back(id);
          return true;
        }
        transaction_prefix prefix;
        if (!blob || !parse_and_validate_tx_prefix_from_blob(*blob, prefix))
        {
          LOG_WARNING_CAT("txpool", "Failed to parse tx from txpool, removing");
          remove.push_back(id);
          return true;
        }
        if (tvrl_staking::has_native_features(prefix) && !m_chain.allows_tvrl_staking_pool(hf))
        {
          remove.push_back(id);
          return true;
        }
        if (!insert_key_images(prefix, id, meta.get_relay_method()))
        {
          LOG_FATAL_CAT("txpool", "Failed to insert spent inputs from txpool tx");
          return false;
        }
        add_tx_to_transient_lists(id, meta.weight ? double(meta.fee) / double(meta.weight) : double(meta.fee),
                                  static_cast<std::time_t>(meta.receive_time));
        m_pool_weight += meta.weight;
        return true;
      },
      true, relay_category::all);
    if (!ok)
      return false;
  }

  if (!remove.empty())
  {
    LockedTXN batch(m_chain.get_db());
    for (const auto& id : remove)
    {
      try
      {
        m_chain.remove_txpool_tx(id);
      }
      catch (const std::exception&)
      {
        LOG_WARNING_CAT("txpool", "Failed to remove corrupt transaction: " << hex_id(&id, sizeof(id)));
      }
    }
    batch.commit();
  }
  return true;
}

bool tx_memory_pool::resync_with_store()
{
  tools::checked_lock_guard<std::recursive_mutex> l(m_pool_lock);
  return resync_with_store_locked();
}

bool tx_memory_pool::resync_with_store_locked()
{
  tx_pool_detail::chain_lock cl(m_chain);
  // Transactions that stayed keep their addition time; those the store gave back count
  // as added now.
  const std::unordered_map<crypto::hash, std::time_t> kept_times = m_added_txs;
  // Every caller calls this with the chain back where it stood before the undone work, so
  // what was checked against the chain still holds for the transactions that stay.
  auto kept_checks = std::move(m_input_check_cache);
  auto kept_parsed = std::move(m_parsed_txs);
  m_input_check_cache.clear();
  m_parsed_txs.clear();
  bool ok = false;
  try
  {
    ok = index_stored_records();
  }
  catch (const std::exception& e)
  {
    LOG_ERROR_CAT("txpool", "Failed to read the stored pool: " << e.what());
  }
  for (auto& added : m_added_txs)
  {
    const auto kept = kept_times.find(added.first);
    if (kept != kept_times.end())
      added.second = kept->second;
  }
  for (auto& check : kept_checks)
    if (m_added_txs.count(check.first))
      m_input_check_cache.insert(std::move(check));
  for (auto& parsed : kept_parsed)
    if (m_added_txs.count(parsed.first))
      m_parsed_txs.insert(std::move(parsed));
  ++m_cookie;
  // A transaction back in the store may be due for relay at once; a scan at now misses
  // nothing.
  m_next_relay_check = now_seconds();
  if (!ok)
    LOG_ERROR_CAT("txpool", "Failed to rebuild the pool's indexes from the store");
  return ok;
}

bool tx_memory_pool::deinit() { return true; }

void tx_memory_pool::lock() const { m_pool_lock.lock(); }
void tx_memory_pool::unlock() const { m_pool_lock.unlock(); }

bool tx_memory_pool::on_blockchain_inc(std::uint64_t new_height, const crypto::hash& top_id)
{
  tools::checked_lock_guard<std::recursive_mutex> l(m_pool_lock);
  return on_blockchain_inc_locked(new_height, top_id);
}

bool tx_memory_pool::on_blockchain_inc_locked(std::uint64_t, const crypto::hash&)
{
  m_input_check_cache.clear();
  m_parsed_txs.clear();
  return true;
}

bool tx_memory_pool::on_blockchain_dec(std::uint64_t new_height, const crypto::hash& top_id)
{
  tools::checked_lock_guard<std::recursive_mutex> l(m_pool_lock);
  return on_blockchain_dec_locked(new_height, top_id);
}

bool tx_memory_pool::on_blockchain_dec_locked(std::uint64_t, const crypto::hash&)
{
  m_input_check_cache.clear();
  m_parsed_txs.clear();
  return true;
}

std::size_t tx_memory_pool::get_txpool_weight() const
{
  tools::checked_lock_guard<std::recursive_mutex> l(m_pool_lock);
  return m_pool_weight;
}

void tx_memory_pool::set_txpool_max_weight(std::size_t bytes)
{
  tools::checked_lock_guard<std::recursive_mutex> l(m_pool_lock);
  m_pool_max_weight = bytes;
}

void tx_memory_pool::reduce_txpool_weight(std::size_t weight)
{
  if (weight > m_pool_weight)
  {
    LOG_ERROR_CAT("txpool", "Underflow in txpool weight");
    m_pool_weight = 0;
  }
  else
  {
    m_pool_weight -= weight;
  }
}

void tx_memory_pool::track_removed_tx(const crypto::hash& txid, bool is_private)
{
  const std::time_t now = now_seconds();
  m_removed_txs.emplace_hint(m_removed_txs.upper_bound(now), now, removed_tx_info{txid, is_private});
  LOG_DEBUG_CAT("txpool", "Transaction removed from pool: txid " << hex_id(&txid, sizeof(txid))
                << ", total entries in removed list now " << m_removed_txs.size());
  if (m_removed_start_time == 0)
    m_removed_start_time = now;

  if (m_removed_txs.size() > REMOVED_LIST_MAX)
  {
    auto end = m_removed_txs.begin();
    std::advance(end, REMOVED_LIST_TRIM);
    m_removed_txs.erase(m_removed_txs.begin(), end);
    m_removed_start_time = m_removed_txs.begin()->first;
    LOG_DEBUG_CAT("txpool", "Erased old transactions from big removed list, leaving " << m_removed_txs.size());
    return;
  }

  const std::time_t cutoff = now - REMOVED_LIST_MAX_AGE;
  const auto end = m_removed_txs.lower_bound(cutoff);
  const std::size_t erased = static_cast<std::size_t>(std::distance(m_removed_txs.begin(), end));
  if (erased != 0)
  {
    m_removed_txs.erase(m_removed_txs.begin(), end);
    m_removed_start_time = cutoff;
    LOG_DEBUG_CAT("txpool", "Erased " << erased << " old transactions from removed list, leaving "
                  << m_removed_txs.size());
  }
}

bool tx_memory_pool::is_timed_out(const crypto::hash& id) const
{
  tools::checked_lock_guard<std::recursive_mutex> l(m_pool_lock);
  return m_timed_out_txs.count(id) != 0;
}

std::size_t tx_memory_pool::max_weight() const
{
  tools::checked_lock_guard<std::recursive_mutex> l(m_pool_lock);
  return m_pool_max_weight;
}

bool tx_memory_pool::mine_embargoed() const
{
  tools::checked_lock_guard<std::recursive_mutex> l(m_pool_lock);
  return m_mine_embargoed_txs;
}

tx_memory_pool::sorted_tx_container tx_memory_pool::fee_ordered_snapshot() const
{
  tools::checked_lock_guard<std::recursive_mutex> l(m_pool_lock);
  return m_fee_ordered_txs;
}

std::unordered_map<crypto::key_image, std::unordered_set<crypto::hash>> tx_memory_pool::key_image_snapshot() const
{
  tools::checked_lock_guard<std::recursive_mutex> l(m_pool_lock);
  return m_key_image_index;
}

std::map<tx_memory_pool::stake_outpoint, crypto::hash> tx_memory_pool::stake_claim_snapshot() const
{
  tools::checked_lock_guard<std::recursive_mutex> l(m_pool_lock);
  return m_stake_claim_index;
}

std::unordered_map<crypto::hash, std::time_t> tx_memory_pool::added_snapshot() const
{
  tools::checked_lock_guard<std::recursive_mutex> l(m_pool_lock);
  return m_added_txs;
}

std::multimap<std::time_t, tx_memory_pool::removed_tx_info> tx_memory_pool::removed_snapshot() const
{
  tools::checked_lock_guard<std::recursive_mutex> l(m_pool_lock);
  return m_removed_txs;
}

std::time_t tx_memory_pool::added_start_time() const
{
  tools::checked_lock_guard<std::recursive_mutex> l(m_pool_lock);
  return m_added_start_time;
}

std::time_t tx_memory_pool::removed_start_time() const
{
  tools::checked_lock_guard<std::recursive_mutex> l(m_pool_lock);
  return m_removed_start_time;
}

} // namespace zazorededa
