// Incoming block batches: the preparation that opens one store batch and computes
// proof-of-work hashes and ring members ahead of the additions, and the clean-up that
// closes the batch, stores when due and releases the pool.
#include <algorithm>
#include <chrono>
#include <map>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <variant>

#include "orvik/log.h"
#include "common/threadpool.h"
#include "crypto/hash.h"
#include "crypto/slow-hash.h"
#include "zazorededa_basic/staking_native_features.h"
#include "zazorededa_basic/tx_checks.h"
#include "zazorededa_basic/zazorededa_format_utils.h"
#include "zazorededa_basic/zazorededa_format_utils_basic.h"
#include "zazorededa_core/blockchain/blockchain.h"
#include "zazorededa_core/blockchain/blockchain_internal.h"
#include "zazorededa_core/pool/tx_pool.h"
#include "zazorededa_core/tx_utils.h"

#define CHAIN_CAT "blockchain"
#define VERIFY_CAT "verify"

namespace zazorededa {

namespace {

constexpr std::uint64_t FAST_SYNC_CHUNK = 512;
constexpr std::uint64_t HASH_CHECK_KEEP_BLOCKS = 4096;
constexpr std::uint64_t STAKING_POOL_CHECK_HEIGHT = 100000;

std::uint64_t entry_bytes(const block_complete_entry& e)
{
  std::uint64_t n = e.block.size();
  for (const tx_blob_entry& t : e.txs)
    n += t.blob.size();
  return n;
}

// Releases the pool when the clean-up leaves, normally or by an exception, after the
// chain lock it guards.
class SCOPED_CAPABILITY pool_release
{
public:
  pool_release(tx_memory_pool& pool, chain_relockable_lock& chain) REQUIRES(pool.pool_lock())
    : m_pool(pool), m_chain(chain)
  {
  }
  ~pool_release() RELEASE()
  {
    m_chain.unlock_early();
    m_pool.unlock();
  }
  pool_release(const pool_release&) = delete;
  pool_release& operator=(const pool_release&) = delete;

private:
  tx_memory_pool& m_pool;
  chain_relockable_lock& m_chain;
};

} // namespace

std::vector<std::size_t> Blockchain::batch_shares(std::size_t entries, std::size_t threads)
{
  if (threads == 0)
    threads = 1;
  const std::size_t batches = entries / threads, extra = entries % threads;
  std::vector<std::size_t> shares;
  for (std::size_t t = 0; t < threads; ++t)
  {
    const std::size_t n = batches + (t < extra ? 1 : 0);
    if (n == 0)
      break;
    shares.push_back(n);
  }
  return shares;
}

std::size_t Blockchain::preparation_threads() const
{
  std::uint64_t threads = tools::threadpool::getInstanceForCompute().get_max_concurrency();
  if (threads > m_prepare_threads)
    threads = m_prepare_threads;
  // A setting of 0 is taken as one thread: the shares divide by it.
  return threads == 0 ? 1 : std::size_t(threads);
}

void Blockchain::block_longhash_worker(std::uint64_t height, const orvik::span<const block>& blocks,
                                       std::unordered_map<crypto::hash, crypto::hash>& map) const
{
  slow_hash_allocate_state();
  try
  {
    for (const block& b : blocks)
    {
      if (m_cancel)
        break;
      const crypto::hash id = get_block_hash(b);
      const crypto::hash pow = get_block_longhash(this, b, height++, nullptr, 0);
      map.emplace(id, pow);
    }
  }
  catch (...)
  {
    slow_hash_free_state();
    throw;
  }
  slow_hash_free_state();
}

void Blockchain::output_scan_worker(std::uint64_t amount, const std::vector<std::uint64_t>& offsets,
                                    std::vector<output_data_t>& outputs) const
{
  try
  {
    m_db->get_output_key(orvik::span<const std::uint64_t>(&amount, 1), offsets, outputs, true);
  }
  catch (const std::exception& e)
  {
    LOG_ERROR_CAT(VERIFY_CAT, "EXCEPTION: " << e.what());
  }
  catch (...)
  {
  }
}

bool Blockchain::prepare_handle_incoming_blocks(const std::vector<block_complete_entry>& entries,
                                                std::vector<block>& blocks)
{
  LOG_TRACE_CAT(CHAIN_CAT, "Blockchain::prepare_handle_incoming_blocks");
  const std::uint64_t start_ms = m_clock->steady_ms();
  blocks.clear();

  blockchain_detail::sleep_for_test_lock_delay();
  m_tx_pool.lock();
  chain_relockable_lock chain_lock(m_blockchain_lock);

  std::uint64_t bytes = 0;
  std::size_t total_txs = 0;
  for (const block_complete_entry& e : entries)
  {
    bytes += entry_bytes(e);
    total_txs += e.txs.size();
  }
  m_bytes_since_store += bytes;

  start_incoming_store_batch(chain_lock, entries.size(), bytes);

  const std::uint64_t height = m_db->height();
  if (height + entries.size() < m_blocks_hash_check.size())
    return true;

  const std::size_t threads = preparation_threads();
  blocks.resize(entries.size());
  const std::size_t batches = entries.size() / threads, extra = entries.size() % threads;
  LOG_DEBUG_CAT(CHAIN_CAT, "block_batches: " << batches);
  std::vector<std::unordered_map<crypto::hash, crypto::hash>> maps(threads);

  bool blocks_exist = false;
  std::size_t k = 0;
  for (std::size_t t = 0; t < threads; ++t)
    for (std::size_t j = 0; j < batches; ++j, ++k)
    {
      crypto::hash id;
      if (!parse_and_validate_block_from_blob(entries[k].block, blocks[k], &id))
        return false;
      if (k == 0 && blocks[0].prev_id != m_db->top_block_hash())
      {
        LOG_DEBUG_CAT(CHAIN_CAT, "Skipping prepare blocks. New blocks don't belong to chain.");
        blocks.clear();
        return true;
      }
      if (have_block_locked(id))
        blocks_exist = true;
    }
  if (extra != 0 && !blocks_exist)
    for (std::size_t i = 0; i < extra; ++i, ++k)
    {
      crypto::hash id;
      if (!parse_and_validate_block_from_blob(entries[k].block, blocks[k], &id))
        return false;
      if (have_block_locked(id))
      {
        blocks_exist = true;
        break;
      }
    }

  if (blocks_exist)
  {
    if (m_cancel)
      return false;
    LOG_DEBUG_CAT(CHAIN_CAT, "Skipping remainder of prepare blocks. Blocks exist.");
    return true;
  }

  // Proof of work, one consecutive share per thread.
  m_blocks_longhash_table.clear();
  m_pending_count = entries.size();
  m_pending_blocks = &blocks;
  m_pending_height = height;
  bool jobs_ok = true;
  {
    tools::threadpool& tpool = tools::threadpool::getInstanceForCompute();
    tools::threadpool::waiter waiter(tpool);
    const std::vector<std::size_t> shares = batch_shares(entries.size(), threads);
    std::size_t first = 0;
    for (std::size_t t = 0; t < shares.size(); ++t)
    {
      const orvik::span<const block> share(blocks.data() + first, shares[t]);
      const std::uint64_t share_height = height + first;
      auto& map = maps[t];
      tpool.submit(&waiter, [this, share_height, share, &map] { block_longhash_worker(share_height, share, map); },
                   true);
      first += shares[t];
    }
    jobs_ok = waiter.wait();
  }
  m_pending_height = 0;
  if (!jobs_ok || m_cancel)
    return false;
  for (auto& map : maps)
    for (auto& entry : map)
      m_blocks_longhash_table.emplace(entry.first, entry.second);
  if (m_cancel)
    return false;

  const std::uint64_t pow_end_ms = m_clock->steady_ms();
  // An empty batch has no per-block average.
  m_batch_pow_ms = entries.empty() ? 0 : (pow_end_ms - start_ms) / entries.size();
  m_scan_table.clear();
  if (entries.size() > 1 && threads > 1 && m_show_time_stats)
    LOG_DEBUG_CAT(CHAIN_CAT, "Prepare blocks took: " << (pow_end_ms - start_ms) << " ms");

  return scan_batch_ring_members(entries, total_txs);
}

// The ring members every input of the batch's transactions uses, read with one sorted
// request per amount into m_scan_table; false on a parse or scan fault or a cancel.
bool Blockchain::scan_batch_ring_members(const std::vector<block_complete_entry>& entries, std::size_t total_txs)
{
  // Ring members: one sorted request per amount, then each input's list from it.
  const std::uint64_t scan_start_ms = m_clock->steady_ms();
  std::map<std::uint64_t, std::vector<std::uint64_t>> offset_map;
  std::map<std::uint64_t, std::vector<output_data_t>> output_map;
  struct tx_slot
  {
    transaction tx;
    crypto::hash prefix_hash{};
    bool skipped = false;
  };
  std::vector<tx_slot> slots(total_txs);
  const auto fail_scan = [this](const char* what) {
    LOG_ERROR_CAT(VERIFY_CAT, what);
    m_scan_table.clear();
    return false;
  };

  std::size_t tx_index = 0;
  for (const block_complete_entry& e : entries)
  {
    if (m_cancel)
      return false;
    for (const tx_blob_entry& blob : e.txs)
    {
      if (tx_index >= slots.size())
        return fail_scan("tx_index is out of sync");
      tx_slot& slot = slots[tx_index++];
      if (!parse_and_validate_tx_base_from_blob(blob.blob, slot.tx))
        return fail_scan("Could not parse tx from incoming blocks.");
      if (m_tvrl_native_chain && tvrl_staking::has_native_features(slot.tx))
      {
        slot.skipped = true;
        continue;
      }
      slot.prefix_hash = get_transaction_prefix_hash(slot.tx);
      if (m_scan_table.count(slot.prefix_hash) != 0)
        return fail_scan("Duplicate tx found from incoming blocks.");
      m_scan_table.emplace(slot.prefix_hash, std::unordered_map<crypto::key_image, std::vector<output_data_t>>());

      for (const txin_v& in : slot.tx.vin)
      {
        const txin_to_key& key_in = std::get<txin_to_key>(in);
        offset_map[key_in.amount];
        output_map[key_in.amount];
      }
      for (const txin_v& in : slot.tx.vin)
      {
        const txin_to_key& key_in = std::get<txin_to_key>(in);
        const std::vector<std::uint64_t> absolute = relative_output_offsets_to_absolute(key_in.key_offsets);
        auto& list = offset_map[key_in.amount];
        list.insert(list.end(), absolute.begin(), absolute.end());
      }
    }
  }

  std::vector<std::uint64_t> amounts;
  for (auto& entry : offset_map)
  {
    amounts.push_back(entry.first);
    std::sort(entry.second.begin(), entry.second.end());
    entry.second.erase(std::unique(entry.second.begin(), entry.second.end()), entry.second.end());
  }

  {
    tools::threadpool& tpool = tools::threadpool::getInstanceForCompute();
    if (tpool.get_max_concurrency() > 1 && m_db->can_thread_bulk_indices() && amounts.size() >= 2)
    {
      tools::threadpool::waiter waiter(tpool);
      for (std::uint64_t amount : amounts)
      {
        const std::vector<std::uint64_t>& offsets = offset_map[amount];
        std::vector<output_data_t>& outputs = output_map[amount];
        tpool.submit(&waiter, [this, amount, &offsets, &outputs] { output_scan_worker(amount, offsets, outputs); },
                     true);
      }
      if (!waiter.wait())
        return false;
    }
    else
    {
      for (std::uint64_t amount : amounts)
        output_scan_worker(amount, offset_map[amount], output_map[amount]);
    }
  }

  tx_index = 0;
  for (const block_complete_entry& e : entries)
  {
    if (m_cancel)
      return false;
    for (std::size_t b = 0; b < e.txs.size(); ++b)
    {
      if (tx_index >= slots.size())
        return fail_scan("tx_index is out of sync");
      const tx_slot& slot = slots[tx_index++];
      if (slot.skipped)
        continue;
      const auto by_tx = m_scan_table.find(slot.prefix_hash);
      if (by_tx == m_scan_table.end())
        return fail_scan("Tx not found on scan table from incoming blocks.");
      for (const txin_v& in : slot.tx.vin)
      {
        const txin_to_key& key_in = std::get<txin_to_key>(in);
        const std::vector<std::uint64_t> absolute = relative_output_offsets_to_absolute(key_in.key_offsets);
        const auto offsets = offset_map.find(key_in.amount);
        const auto outputs = output_map.find(key_in.amount);
        if (offsets == offset_map.end() || outputs == output_map.end())
          return fail_scan("Amount not found on scan table from incoming blocks.");
        std::vector<output_data_t> ring;
        for (std::uint64_t offset : absolute)
        {
          const auto at = std::lower_bound(offsets->second.begin(), offsets->second.end(), offset);
          if (at == offsets->second.end() || *at != offset)
            break;
          const std::size_t pos = std::size_t(at - offsets->second.begin());
          if (pos >= outputs->second.size())
            break;
          ring.push_back(outputs->second[pos]);
        }
        by_tx->second.emplace(key_in.k_image, std::move(ring));
      }
    }
  }

  const std::uint64_t scan_ms = m_clock->steady_ms() - scan_start_ms;
  m_batch_scan_ms = entries.empty() ? 0 : scan_ms / entries.size();
  if (total_txs > 0 && m_show_time_stats)
    LOG_DEBUG_CAT(CHAIN_CAT, "Prepare scantable took: " << scan_ms << " ms");
  return true;
}

void Blockchain::prepare_handle_incoming_block_no_preprocess(std::uint64_t bytes)
{
  LOG_TRACE_CAT(CHAIN_CAT, "Blockchain::prepare_handle_incoming_block_no_preprocess");
  blockchain_detail::sleep_for_test_lock_delay();
  m_tx_pool.lock();
  chain_relockable_lock chain_lock(m_blockchain_lock);
  m_bytes_since_store += bytes;
  start_incoming_store_batch(chain_lock, 1, bytes);
}

void Blockchain::start_incoming_store_batch(chain_relockable_lock& chain_lock, std::uint64_t blocks,
                                            std::uint64_t bytes)
{
  while (!m_db->batch_start(blocks, bytes))
  {
    chain_lock.unlock_held(m_blockchain_lock);
    m_tx_pool.unlock();
    m_clock->sleep_ms(1000);
    m_tx_pool.lock();
    chain_lock.relock_held(m_blockchain_lock);
  }
  m_batch_ok = true;
  m_tvrl_native_batch = m_tvrl_native_chain;
}

std::uint64_t Blockchain::prevalidate_block_hashes(std::uint64_t height, const std::vector<crypto::hash>& hashes,
                                                   const std::vector<std::uint64_t>& weights)
{
  LOG_TRACE_CAT(CHAIN_CAT, "Blockchain::prevalidate_block_hashes");
  if (!weights.empty() && weights.size() != hashes.size())
  {
    LOG_ERROR_CAT(CHAIN_CAT, "Unexpected weights size");
    return 0;
  }

  tools::checked_lock_guard<std::recursive_mutex> l(m_blockchain_lock);
  if (height >= m_fast_sync_hashes.size() * FAST_SYNC_CHUNK || m_blocks_hash_check.empty())
    return hashes.size();
  if (hashes.empty())
    return 0;

  std::uint64_t first = height / FAST_SYNC_CHUNK;
  const std::uint64_t last = (height + hashes.size() - 1) / FAST_SYNC_CHUNK;
  LOG_DEBUG_CAT(CHAIN_CAT, "Blocks " << height << " - " << (height + hashes.size() - 1) << " start at " << first
                                     << " and end at " << last);
  if (first == last && hashes.size() < FAST_SYNC_CHUNK && (height + hashes.size()) % FAST_SYNC_CHUNK != 0)
    return hashes.size();

  std::vector<crypto::hash> ids;
  std::vector<std::uint64_t> ws;
  std::size_t skip = 0;
  if (height > m_db->height() && height % FAST_SYNC_CHUNK != 0)
  {
    ++first;
    skip = std::size_t(FAST_SYNC_CHUNK - height % FAST_SYNC_CHUNK);
    if (skip > hashes.size())
      skip = hashes.size();
  }
  else
  {
    for (std::uint64_t h = first * FAST_SYNC_CHUNK; h < height; ++h)
    {
      ids.push_back(m_db->get_block_hash_from_height(h));
      if (!weights.empty())
        ws.push_back(m_db->get_block_weight(h));
    }
  }
  ids.insert(ids.end(), hashes.begin() + skip, hashes.end());
  if (!weights.empty())
    ws.insert(ws.end(), weights.begin() + skip, weights.end());

  std::uint64_t usable = first * FAST_SYNC_CHUNK - height;
  for (std::uint64_t n = first; n <= last; ++n)
  {
    if (n < m_fast_sync_hashes.size())
    {
      const std::uint64_t at = (n - first) * FAST_SYNC_CHUNK;
      if (at + FAST_SYNC_CHUNK > ids.size())
        break;
      crypto::hash h;
      crypto::cn_fast_hash(ids.data() + at, FAST_SYNC_CHUNK * sizeof(crypto::hash), h);
      bool ok = h == m_fast_sync_hashes[n].first;
      if (ok && !weights.empty())
      {
        std::string le;
        for (std::uint64_t i = 0; i < FAST_SYNC_CHUNK; ++i)
          for (int byte = 0; byte < 8; ++byte)
            le.push_back(char((ws[at + i] >> (8 * byte)) & 0xff));
        crypto::cn_fast_hash(le.data(), le.size(), h);
        ok = h == m_fast_sync_hashes[n].second;
      }
      if (!ok)
      {
        LOG_DEBUG_CAT(CHAIN_CAT, "invalid hash for blocks " << n * FAST_SYNC_CHUNK << " - "
                                                            << n * FAST_SYNC_CHUNK + FAST_SYNC_CHUNK - 1);
        break;
      }
      for (std::uint64_t i = 0; i < FAST_SYNC_CHUNK; ++i)
      {
        const std::uint64_t slot = n * FAST_SYNC_CHUNK + i;
        if (slot >= m_blocks_hash_check.size())
          m_blocks_hash_check.resize(slot + 1, std::make_pair(crypto::hash{}, std::uint64_t(0)));
        auto& have = m_blocks_hash_check[slot];
        const crypto::hash& id = ids[at + i];
        if ((have.first != crypto::hash{} && have.first != id) ||
            (!weights.empty() && have.second != 0 && have.second != ws[at + i]))
        {
          LOG_ERROR_CAT(CHAIN_CAT, "Consistency failure in m_blocks_hash_check construction");
          return 0;
        }
        have.first = id;
        if (!weights.empty())
          have.second = ws[at + i];
      }
      usable += FAST_SYNC_CHUNK;
    }
    else
    {
      usable += FAST_SYNC_CHUNK;
      if (usable > hashes.size())
        usable = hashes.size();
    }
  }
  LOG_DEBUG_CAT(CHAIN_CAT, "usable: " << usable << " / " << hashes.size());
  if (usable > 9223372036854775806ull)
  {
    LOG_ERROR_CAT(CHAIN_CAT, "usable is negative");
    return 0;
  }
  return usable;
}

bool Blockchain::cleanup_handle_incoming_blocks(bool force_sync)
{
  LOG_TRACE_CAT(CHAIN_CAT, "Blockchain::cleanup_handle_incoming_blocks");
  bool success = false;
  {
    blockchain_detail::sleep_for_test_lock_delay();
    chain_relockable_lock chain_lock(m_blockchain_lock);
    // The pool was locked by the preparation; released on every way out.
    pool_release release(m_tx_pool, chain_lock);

    const auto pool_needs_work = [this] {
      return m_tvrl_staking && (m_network == FAKECHAIN || m_tvrl_pool_resync || !m_tvrl_batch_pool_txids.empty() ||
                                !m_tvrl_returned_tx_blobs.empty() || m_db->height() > STAKING_POOL_CHECK_HEIGHT);
    };
    const auto forget_pool_work = [this] {
      m_tvrl_pool_resync = false;
      m_tvrl_batch_pool_txids.clear();
      m_tvrl_returned_tx_blobs.clear();
    };
    // After an aborted batch the pool forgets what it knew of the chain top.
    const auto pool_after_abort = [&] {
      if (!pool_needs_work())
        return;
      try
      {
        m_tx_pool.on_blockchain_dec(m_db->height(), m_db->top_block_hash());
      }
      catch (const std::exception& e)
      {
        LOG_ERROR_CAT(CHAIN_CAT, "Failed to reconcile the TVRL regtest transaction pool: " << e.what());
      }
      forget_pool_work();
    };
    const auto native_abort = [&] {
      try
      {
        rescan_tvrl_tip();
      }
      catch (const std::exception& e)
      {
        LOG_ERROR_CAT(CHAIN_CAT, "Failed to restore offline TVRL chain state: " << e.what());
      }
      pool_after_abort();
    };

    // The pool's writes inside the batch went with it: its memory follows the store.
    const auto pool_back_to_store = [this] {
      try
      {
        m_tx_pool.resync_with_store();
      }
      catch (const std::exception& e)
      {
        LOG_ERROR_CAT(CHAIN_CAT, "Failed to bring the pool back in line with the store: " << e.what());
      }
    };

    bool closed = false;
    try
    {
      if (m_batch_ok)
      {
        m_db->batch_stop();
        if (m_difficulty_window_reset)
        {
          m_difficulty_window_height = 0;
          m_difficulty_window_reset = false;
        }
      }
      else
      {
        m_db->batch_abort();
        pool_back_to_store();
      }
      closed = true;
    }
    catch (const std::exception& e)
    {
      LOG_ERROR_CAT(CHAIN_CAT, "Exception in cleanup_handle_incoming_blocks: " << e.what());
      success = false;
      pool_back_to_store();
      if (m_tvrl_native_batch)
      {
        m_tvrl_native_batch = false;
        native_abort();
      }
      else
      {
        pool_after_abort();
      }
    }

    if (closed)
    {
      bool native_aborted = false;
      if (m_tvrl_native_batch)
      {
        m_tvrl_native_batch = false;
        if (!m_batch_ok)
        {
          native_aborted = true;
          success = false;
          native_abort();
        }
      }

      if (!native_aborted)
      {
        if (pool_needs_work())
        {
          try
          {
            if (m_tvrl_pool_resync)
              m_tx_pool.on_blockchain_inc_locked(m_db->height(), m_db->top_block_hash());
            std::vector<crypto::hash> mined;
            for (const crypto::hash& id : m_tvrl_batch_pool_txids)
              if (m_db->tx_exists(id))
                mined.push_back(id);
            flush_txes_from_pool_locked(mined);
            const std::uint8_t version = m_hardfork->get_current_version();
            for (const blobdata& blob : m_tvrl_returned_tx_blobs)
            {
              transaction tx;
              crypto::hash id;
              if (!parse_and_validate_tx_from_blob(blob, tx, id))
                continue;
              if (m_db->tx_exists(id) || m_tx_pool.have_tx_locked(id, relay_category::all))
                continue;
              tx_verification_context tvc{};
              m_tx_pool.add_tx_locked(tx, id, blob, get_transaction_weight(tx, blob.size()), tvc,
                                      relay_method::in_block, true, version, 0);
            }
            m_tx_pool.remove_invalid_staking_claims_locked();
          }
          catch (const std::exception& e)
          {
            LOG_ERROR_CAT(CHAIN_CAT, "Failed to reconcile the TVRL regtest transaction pool: " << e.what());
          }
          forget_pool_work();
        }
        success = true;

        if (m_blocks_since_store != 0)
        {
          if (force_sync)
          {
            if (m_sync_mode != db_sync_mode_none)
              store_blockchain();
            m_blocks_since_store = 0;
          }
          else if (m_sync_threshold != 0 &&
                   (m_sync_counts_blocks ? m_blocks_since_store : m_bytes_since_store) >= m_sync_threshold)
          {
            LOG_DEBUG_CAT(CHAIN_CAT, "Sync threshold met, syncing");
            if (m_sync_mode == db_sync_mode_deferred)
            {
              m_blocks_since_store = 0;
              m_bytes_since_store = 0;
              m_store_io.post([this] { store_blockchain(); });
            }
            else if (m_sync_mode == db_sync_mode_immediate)
            {
              store_blockchain();
              // Stored now: count again from here, or every later batch stores too.
              m_blocks_since_store = 0;
              m_bytes_since_store = 0;
            }
          }
        }
      }
    }

    m_blocks_longhash_table.clear();
    m_scan_table.clear();

    if (!m_blocks_hash_check.empty() && m_db->height() > m_blocks_hash_check.size() + HASH_CHECK_KEEP_BLOCKS)
    {
      LOG_INFO_CAT(CHAIN_CAT, "Dumping block hashes, we're now 4k past " << m_blocks_hash_check.size());
      std::vector<std::pair<crypto::hash, std::uint64_t>>().swap(m_blocks_hash_check);
    }
  }

  update_blockchain_pruning();
  return success;
}

} // namespace zazorededa
