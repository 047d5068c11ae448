// The manager object: construction and shutdown, storing the chain store, settings,
// notifications, the pool's pass-throughs, the template cache and the simple queries.
#include <chrono>
#include <cstdio>
#include <stdexcept>

#include "orvik/debug_lock_sleep.h"
#include "orvik/hex.h"
#include "orvik/log.h"
#include "blockchain_db/lmdb/db_lmdb.h"
#include "blockchain_db/locked_txn.h"
#include "common/system.h"
#include "crypto/hash.h"
#include "crypto/rx-slow-hash.h"
#include "hardforks/hardforks.h"
#include "zazorededa_basic/zazorededa_format_utils.h"
#include "zazorededa_core/blockchain/blockchain.h"
#include "zazorededa_core/blockchain/blockchain_internal.h"
#include "zazorededa_core/pool/tx_pool.h"

#define CHAIN_CAT "blockchain"

namespace zazorededa {

Blockchain::Blockchain(tx_memory_pool& tx_pool, std::shared_ptr<tools::chain_clock> clock)
  : m_db(nullptr), m_tx_pool(tx_pool), m_block_weight_limit(0), m_block_weight_median(0),
    m_sync_mode(db_sync_mode_deferred), m_show_time_stats(false), m_sync_mode_defaulted(false),
    m_sync_counts_blocks(true), m_sync_threshold(1), m_prepare_threads(4), m_batch_pow_ms(0), m_batch_scan_ms(0),
    m_blocks_since_store(0), m_bytes_since_store(0), m_difficulty_window_height(0),
    m_difficulty_window_reset(true), m_long_term_window(100000), m_long_term_median_weight(0),
    m_long_term_cache_tip{}, m_long_term_weights(100000), m_next_difficulty_top_hash{}, m_next_difficulty(1),
    m_enforce_dns_checkpoints(false), m_hardfork(nullptr), m_network(MAINNET), m_offline(false),
    m_fixed_difficulty(0), m_cancel(false), m_template_address{}, m_template_difficulty(0), m_template_height(0),
    m_template_pool_cookie(0), m_template_expected_reward(0), m_template_seed_hash{}, m_template_seed_height(0),
    m_template_valid(false), m_batch_ok(true), m_tvrl_native_chain(false), m_tvrl_staking(false),
    m_tvrl_pool_resync(false), m_tvrl_native_batch(false), m_tvrl_branch_switching(false), m_pending_height(0),
    m_pending_count(0), m_pending_blocks(nullptr), m_clock(clock ? std::move(clock) : tools::get_system_chain_clock())
{
  LOG_TRACE_CAT(CHAIN_CAT, "Blockchain::Blockchain");
}

Blockchain::~Blockchain()
{
  try
  {
    deinit();
  }
  catch (...)
  {
  }
}

bool Blockchain::deinit()
{
  LOG_TRACE_CAT(CHAIN_CAT, "Blockchain::deinit");
  LOG_TRACE_CAT(CHAIN_CAT, "Stopping blockchain read/write activity");

  // Dropping the guard lets the store thread leave once the queued stores are done.
  std::unique_ptr<serial_work_queue::work_guard> work = std::move(m_store_work);
  work.reset();
  for (std::thread& t : m_store_threads)
    if (t.joinable())
      t.join();
  m_store_threads.clear();
  m_store_io.stop();

  if (m_db)
  {
    try
    {
      m_db->close();
      LOG_TRACE_CAT(CHAIN_CAT, "Local blockchain read/write activity stopped successfully");
    }
    catch (const std::exception& e)
    {
      LOG_ERROR_CAT(CHAIN_CAT, "Error closing blockchain db: " << e.what());
    }
    catch (...)
    {
      LOG_ERROR_CAT(CHAIN_CAT, "There was an issue closing/storing the blockchain, shutting down now to prevent issues!");
    }
  }

  delete m_hardfork;
  m_hardfork = nullptr;
  delete m_db;
  m_db = nullptr;
  return true;
}

bool Blockchain::store_blockchain()
{
  LOG_TRACE_CAT(CHAIN_CAT, "Blockchain::store_blockchain");
  std::lock_guard<std::recursive_mutex> store_lock(m_db->m_store_lock);
  const std::uint64_t start_ms = m_clock->steady_ms();
  try
  {
    m_db->sync();
  }
  catch (const std::exception& e)
  {
    LOG_ERROR_CAT(CHAIN_CAT, "Error syncing blockchain db: " << e.what() << "-- shutting down now to prevent issues!");
    throw;
  }
  catch (...)
  {
    LOG_ERROR_CAT(CHAIN_CAT, "There was an issue storing the blockchain, shutting down now to prevent issues!");
    throw;
  }
  const std::uint64_t end_ms = m_clock->steady_ms();
  if (m_show_time_stats)
    LOG_INFO_CAT(CHAIN_CAT, "Blockchain stored OK, took: " << (end_ms - start_ms) << " ms");
  return true;
}

void Blockchain::set_user_options(std::uint64_t maxthreads, bool sync_on_blocks, std::uint64_t sync_threshold,
                                  blockchain_db_sync_mode sync_mode, bool /*fast_sync*/)
{
  if (sync_mode == db_sync_mode_default)
  {
    m_sync_mode_defaulted = true;
    sync_mode = db_sync_mode_deferred;
  }
  m_sync_mode = sync_mode;
  m_sync_counts_blocks = sync_on_blocks;
  m_sync_threshold = sync_threshold;
  m_prepare_threads = maxthreads;
}

void Blockchain::safesyncmode(bool onoff)
{
  if (!m_sync_mode_defaulted)
    return;
  m_db->safesyncmode(onoff);
  // While the store syncs by itself the manager does not store.
  m_sync_mode = onoff ? db_sync_mode_none : db_sync_mode_deferred;
}

void Blockchain::cancel()
{
  m_cancel.exchange(true, std::memory_order_seq_cst);
}

void Blockchain::lock()
{
  m_blockchain_lock.lock();
}

void Blockchain::unlock()
{
  m_blockchain_lock.unlock();
}

void Blockchain::set_enforce_dns_checkpoints(bool enforce)
{
  m_enforce_dns_checkpoints = enforce;
}

hard_fork_state Blockchain::get_hard_fork_state() const
{
  return m_hardfork->get_state();
}

bool Blockchain::get_hard_fork_voting_info(std::uint8_t version, std::uint32_t& window, std::uint32_t& votes,
                                           std::uint32_t& threshold, std::uint64_t& earliest_height,
                                           std::uint8_t& voting) const
{
  return m_hardfork->get_voting_info(version, window, votes, threshold, earliest_height, voting);
}

std::uint64_t Blockchain::get_difficulty_target() const
{
  return 60;
}

// ---- notifications ----

void Blockchain::set_txpool_notify(txpool_notify_t notify)
{
  tools::checked_lock_guard<std::mutex> l(m_pool_event_notifier_lock);
  m_pool_event_notifier = std::move(notify);
}

void Blockchain::notify_txpool_event(std::vector<txpool_event>&& event) const
{
  tools::checked_lock_guard<std::mutex> l(m_pool_event_notifier_lock);
  if (!m_pool_event_notifier)
    return;
  try
  {
    m_pool_event_notifier(std::move(event));
  }
  catch (const std::exception& e)
  {
    LOG_DEBUG_CAT(CHAIN_CAT, "During Blockchain::notify_txpool_event(), ignored exception: " << e.what());
  }
}

void Blockchain::add_block_notify(block_notify_t notify)
{
  if (!notify)
    return;
  tools::checked_lock_guard<std::recursive_mutex> l(m_blockchain_lock);
  m_block_notifiers.push_back(std::move(notify));
}

void Blockchain::add_miner_notify(miner_notify_t notify)
{
  if (!notify)
    return;
  tools::checked_lock_guard<std::recursive_mutex> l(m_blockchain_lock);
  m_miner_notifiers.push_back(std::move(notify));
}

// ---- pool pass-throughs ----

void Blockchain::add_txpool_tx(const crypto::hash& txid, const blobdata& blob, const txpool_tx_meta_t& meta)
{
  m_db->add_txpool_tx(txid, blobdata_ref(blob), meta);
}

void Blockchain::update_txpool_tx(const crypto::hash& txid, const txpool_tx_meta_t& meta)
{
  m_db->update_txpool_tx(txid, meta);
}

void Blockchain::remove_txpool_tx(const crypto::hash& txid)
{
  m_db->remove_txpool_tx(txid);
}

std::uint64_t Blockchain::get_txpool_tx_count(bool include_sensitive) const
{
  return m_db->get_txpool_tx_count(include_sensitive ? relay_category::all : relay_category::public_txs);
}

bool Blockchain::get_txpool_tx_meta(const crypto::hash& txid, txpool_tx_meta_t& meta) const
{
  return m_db->get_txpool_tx_meta(txid, meta);
}

bool Blockchain::get_txpool_tx_blob(const crypto::hash& txid, blobdata& bd, relay_category tx_category) const
{
  return m_db->get_txpool_tx_blob(txid, bd, tx_category);
}

blobdata Blockchain::get_txpool_tx_blob(const crypto::hash& txid, relay_category tx_category) const
{
  return m_db->get_txpool_tx_blob(txid, tx_category);
}

bool Blockchain::for_all_txpool_txes(
  std::function<bool(const crypto::hash&, const txpool_tx_meta_t&, const blobdata_ref*)> f, bool include_blob,
  relay_category tx_category) const
{
  return m_db->for_all_txpool_txes(f, include_blob, tx_category);
}

bool Blockchain::txpool_tx_matches_category(const crypto::hash& tx_hash, relay_category category)
{
  return m_db->txpool_tx_matches_category(tx_hash, category);
}

// ---- block template cache ----

void Blockchain::invalidate_block_template_cache()
{
  LOG_DEBUG_CAT(CHAIN_CAT, "Invalidating block template cache");
  m_template_valid = false;
}

void Blockchain::cache_block_template(const block& b, const account_public_address& address, const blobdata& nonce,
                                      const difficulty_type& diff, std::uint64_t height,
                                      std::uint64_t expected_reward, std::uint64_t seed_height,
                                      const crypto::hash& seed_hash, std::uint64_t pool_cookie)
{
  LOG_DEBUG_CAT(CHAIN_CAT, "Setting block template cache");
  m_template = b;
  m_template_address = address;
  m_template_nonce = nonce;
  m_template_difficulty = diff;
  m_template_height = height;
  m_template_expected_reward = expected_reward;
  m_template_seed_hash = seed_hash;
  m_template_seed_height = seed_height;
  m_template_pool_cookie = pool_cookie;
  m_template_valid = true;
}

// ---- chain state queries ----

std::uint64_t Blockchain::get_total_transactions() const
{
  LOG_TRACE_CAT(CHAIN_CAT, "Blockchain::get_total_transactions");
  return m_db->get_tx_count();
}

std::uint64_t Blockchain::get_current_blockchain_height() const
{
  LOG_TRACE_CAT(CHAIN_CAT, "Blockchain::get_current_blockchain_height");
  return m_db->height();
}

bool Blockchain::have_tx(const crypto::hash& id) const
{
  LOG_TRACE_CAT(CHAIN_CAT, "Blockchain::have_tx");
  return m_db->tx_exists(id);
}

bool Blockchain::have_tx_keyimg_as_spent(const crypto::key_image& key_im) const
{
  LOG_TRACE_CAT(CHAIN_CAT, "Blockchain::have_tx_keyimg_as_spent");
  return m_db->has_key_image(key_im);
}

crypto::hash Blockchain::get_tail_id() const
{
  LOG_TRACE_CAT(CHAIN_CAT, "Blockchain::get_tail_id");
  return m_db->top_block_hash();
}

crypto::hash Blockchain::get_tail_id(std::uint64_t& height) const
{
  tools::checked_lock_guard<std::recursive_mutex> l(m_blockchain_lock);
  return get_tail_id_locked(height);
}

crypto::hash Blockchain::get_tail_id_locked(std::uint64_t& height) const
{
  LOG_TRACE_CAT(CHAIN_CAT, "Blockchain::get_tail_id");
  return m_db->top_block_hash(&height);
}

std::uint64_t Blockchain::get_alternative_blocks_count() const
{
  LOG_TRACE_CAT(CHAIN_CAT, "Blockchain::get_alternative_blocks_count");
  tools::checked_lock_guard<std::recursive_mutex> l(m_blockchain_lock);
  return m_db->get_alt_block_count();
}

crypto::hash Blockchain::get_block_id_by_height(std::uint64_t height) const
{
  LOG_TRACE_CAT(CHAIN_CAT, "Blockchain::get_block_id_by_height");
  try
  {
    return m_db->get_block_hash_from_height(height);
  }
  catch (const BLOCK_DNE&)
  {
    return crypto::hash{};
  }
  catch (const std::exception& e)
  {
    LOG_ERROR_CAT(CHAIN_CAT, "Something went wrong fetching block hash by height: " << e.what());
    throw;
  }
  catch (...)
  {
    LOG_ERROR_CAT(CHAIN_CAT, "Something went wrong fetching block hash by height");
    throw;
  }
}

crypto::hash Blockchain::get_pending_block_id_by_height(std::uint64_t height) const
{
  // The workers read the id the batch parse recorded; hashing here would write the
  // block's cache from several threads.
  if (m_pending_height != 0 && height >= m_pending_height && height - m_pending_height < m_pending_count)
    return (*m_pending_blocks)[height - m_pending_height].cached_hash;
  return get_block_id_by_height(height);
}

std::vector<std::uint64_t> Blockchain::get_last_block_timestamps(unsigned int blocks) const
{
  tools::checked_lock_guard<std::recursive_mutex> l(m_blockchain_lock);
  const std::uint64_t h = m_db->height();
  std::uint64_t n = blocks;
  if (n > h)
    n = h;
  std::vector<std::uint64_t> timestamps;
  timestamps.reserve(n);
  for (std::uint64_t i = 0; i < n; ++i)
    timestamps.push_back(m_db->get_block_timestamp(h - 1 - i));
  return timestamps;
}

bool Blockchain::is_within_compiled_block_hash_area(std::uint64_t) const
{
  // No list of block hashes is compiled in.
  return false;
}

bool Blockchain::for_all_key_images(std::function<bool(const crypto::key_image&)> f) const
{
  return m_db->for_all_key_images(f);
}

bool Blockchain::for_blocks_range(const std::uint64_t& h1, const std::uint64_t& h2,
                                  std::function<bool(std::uint64_t, const crypto::hash&, const block&)> f) const
{
  return m_db->for_blocks_range(h1, h2, f);
}

bool Blockchain::for_all_transactions(std::function<bool(const crypto::hash&, const transaction&)> f,
                                      bool pruned) const
{
  return m_db->for_all_transactions(f, pruned);
}

bool Blockchain::for_all_outputs(
  std::function<bool(std::uint64_t amount, const crypto::hash& tx_hash, std::uint64_t height, std::size_t tx_idx)> f)
  const
{
  return m_db->for_all_outputs(f);
}

bool Blockchain::for_all_outputs(std::uint64_t amount, const std::function<bool(std::uint64_t height)>& f) const
{
  return m_db->for_all_outputs(amount, f);
}

// ---- attaching a store ----

namespace {

// Logged in place of a top block timestamp of 0.
constexpr std::uint64_t UNKNOWN_TOP_TIMESTAMP = 1397818133;

std::string format_age(std::uint64_t age)
{
  char text[96];
  std::snprintf(text, sizeof(text), "d%d.h%d.m%d.s%d", int(age / 86400), int(age % 86400 / 3600),
                int(age % 3600 / 60), int(age % 60));
  return text;
}

} // namespace

void Blockchain::set_up_hard_fork(const test_options* test_options)
{
  const bool regtest_schedule = test_options != nullptr && test_options->tvrl_test_mode == 2;
  if (m_hardfork == nullptr)
  {
    std::uint64_t version_1_till = mainnet_hard_fork_version_1_till;
    if (m_network == TESTNET)
      version_1_till = testnet_hard_fork_version_1_till;
    else if (m_network == STAGENET || m_network == FAKECHAIN)
      version_1_till = 0;
    m_hardfork = new HardFork(*m_db, 1, version_1_till, 31557600, 15778800, 10080, 80);
    m_hardfork->set_clock(m_clock);
  }

  if (regtest_schedule)
  {
    m_hardfork->add_fork(1, 0, 0, 1);
    m_hardfork->add_fork(16, 1, 0, 2);
    m_hardfork->add_fork(17, 100000, 0, 3);
  }
  else if (m_network == FAKECHAIN)
  {
    std::int64_t position = 0;
    for (const auto* fork = test_options->hard_forks; fork != nullptr && fork->first != 0; ++fork)
      m_hardfork->add_fork(fork->first, fork->second, 0, ++position);
  }
  else
  {
    const hardfork_t* rows = mainnet_hard_forks;
    std::size_t count = num_mainnet_hard_forks;
    if (m_network == TESTNET)
    {
      rows = testnet_hard_forks;
      count = num_testnet_hard_forks;
    }
    else if (m_network == STAGENET)
    {
      rows = stagenet_hard_forks;
      count = num_stagenet_hard_forks;
    }
    for (std::size_t i = 0; i < count; ++i)
      m_hardfork->add_fork(rows[i].version, rows[i].height, rows[i].threshold, rows[i].time);
  }
  m_hardfork->init();
  m_db->set_hard_fork(m_hardfork);
}

bool Blockchain::init(BlockchainDB* db, network_type nettype, bool offline, const test_options* test_options,
                      difficulty_type fixed_difficulty, const GetCheckpointsCallback& get_checkpoints)
{
  LOG_TRACE_CAT(CHAIN_CAT, "Blockchain::init");

  // The manager owns the store from this call on: a store refused before it is
  // attached is destroyed here, one attached later goes with deinit.
  std::unique_ptr<BlockchainDB> unattached(db);

  if (nettype == FAKECHAIN && test_options == nullptr)
  {
    LOG_ERROR_CAT(CHAIN_CAT, "fake chain network type used without options");
    return false;
  }

  // The pool's lock comes first in the chain side's lock order.
  tools::checked_lock_guard<std::recursive_mutex> pool_lock(m_tx_pool.pool_lock());
  blockchain_detail::sleep_for_test_lock_delay();
  tools::checked_lock_guard<std::recursive_mutex> chain_lock(m_blockchain_lock);

  if (db == nullptr)
  {
    LOG_ERROR_CAT(CHAIN_CAT, "Attempted to init Blockchain with null DB");
    return false;
  }
  if (!db->is_open())
  {
    LOG_ERROR_CAT(CHAIN_CAT, "Attempted to init Blockchain with unopened DB");
    return false;
  }

  // A second init attaches the same store again; a different one replaces it, and the
  // fork state built on the old store goes with it.
  if (m_db != nullptr && m_db != db)
  {
    if (m_hardfork != nullptr && &m_hardfork->store() == m_db)
    {
      delete m_hardfork;
      m_hardfork = nullptr;
    }
    delete m_db;
  }
  m_db = unattached.release();

  const bool is_lmdb = dynamic_cast<DeradizeraRADI*>(db) != nullptr;
  if (test_options != nullptr)
  {
    const std::uint32_t mode = test_options->tvrl_test_mode;
    if (mode != 0 && (nettype != FAKECHAIN || !is_lmdb))
    {
      LOG_ERROR_CAT(CHAIN_CAT, "TVRL staking tests require FAKECHAIN with LMDB");
      return false;
    }
    if (mode == 1 && !offline)
    {
      LOG_ERROR_CAT(CHAIN_CAT, "Custom TVRL staking fixtures require offline mode");
      return false;
    }
    if ((mode == 2) == (test_options->hard_forks != nullptr))
    {
      LOG_ERROR_CAT(CHAIN_CAT, "Network regtest uses the fixed TVRL fork schedule");
      return false;
    }
    m_network = FAKECHAIN;
    m_tvrl_native_chain = mode != 0;
    m_tvrl_staking = test_options->hard_forks == nullptr;
  }
  else if (nettype == MAINNET)
  {
    if (!is_lmdb)
    {
      LOG_ERROR_CAT(CHAIN_CAT, "TVRL mainnet requires an LMDB policy store");
      return false;
    }
    m_network = MAINNET;
    m_tvrl_native_chain = true;
    m_tvrl_staking = true;
  }
  else
  {
    m_network = nettype;
    m_tvrl_native_chain = false;
    m_tvrl_staking = false;
  }
  m_offline = offline;
  m_fixed_difficulty = fixed_difficulty;
  // Kept for the node core; no checkpoints are compiled in to fetch through it.
  m_get_checkpoints = get_checkpoints;

  set_up_hard_fork(test_options);

  if (m_db->height() == 0 && !add_genesis_block())
    return false;

  if (m_network != FAKECHAIN)
    m_db->fixup();

  {
    db_rtxn_guard snapshot(m_db);
    std::uint64_t top_timestamp = m_db->get_top_block_timestamp();
    if (top_timestamp == 0)
      top_timestamp = UNKNOWN_TOP_TIMESTAMP;
    const std::uint64_t now = wall_seconds();
    const std::uint64_t age = now > top_timestamp ? now - top_timestamp : 0;

    m_store_work.reset(new serial_work_queue::work_guard(m_store_io));
    m_store_io.restart();
    m_store_threads.emplace_back([this] { m_store_io.run(); });

    LOG_INFO_CAT(CHAIN_CAT, "Blockchain initialized. last block: " << m_db->height() - 1 << ", "
                              << format_age(age) << " time ago, current difficulty: "
                              << blockchain_detail::decimal_text(get_difficulty_for_next_block_locked()));
  }

  if (!m_db->is_read_only())
  {
    std::uint64_t popped = 0;
    for (;;)
    {
      std::uint64_t top_height = 0;
      const crypto::hash top_id = m_db->top_block_hash(&top_height);
      const block top = m_db->get_top_block();
      const std::uint8_t ideal = m_hardfork->get_ideal_version(top_height);
      if (ideal <= 1 || ideal == top.major_version)
      {
        if (popped > 0)
          LOG_INFO_CAT("global", "Initial popping done, top block: " << top_id << ", top height: " << top_height
                                   << ", block version: " << unsigned(top.major_version));
        break;
      }
      if (popped == 0)
        LOG_INFO_CAT("global", "Current top block " << top_id << " at height " << top_height << " has version "
                                 << unsigned(top.major_version) << " which disagrees with the ideal version "
                                 << unsigned(ideal));
      if (popped % 100 == 0)
        LOG_INFO_CAT("global", "Popping blocks... " << top_height);
      try
      {
        m_db->pop_block();
      }
      catch (const std::exception& e)
      {
        LOG_ERROR_CAT(CHAIN_CAT, "Error popping block from blockchain: " << e.what());
        throw;
      }
      catch (...)
      {
        LOG_ERROR_CAT(CHAIN_CAT, "Error popping block from blockchain, throwing!");
        throw;
      }
      ++popped;
    }
    if (popped > 0)
    {
      m_difficulty_window_height = 0;
      m_difficulty_window_reset = true;
      m_hardfork->reorganize_from_chain_height(m_db->height());
      std::uint64_t top_height = 0;
      const crypto::hash top_id = m_db->top_block_hash(&top_height);
      m_tx_pool.on_blockchain_dec_locked(top_height, top_id);
    }
  }

  if (test_options != nullptr && test_options->long_term_block_weight_window != 0)
  {
    m_long_term_window = test_options->long_term_block_weight_window;
    m_long_term_weights = orvik::misc_utils::rolling_median_t<std::uint64_t>(std::size_t(m_long_term_window));
    m_long_term_cache_tip = crypto::hash{};
  }

  const std::pair<bool, std::uint64_t> checked = check_difficulty_checkpoints();
  if (!checked.first)
  {
    LOG_ERROR_CAT(CHAIN_CAT, "Difficulty drift detected!");
    recalculate_difficulties_locked(checked.second);
  }

  {
    db_txn_guard txn(m_db, m_db->is_read_only());
    if (!update_next_cumulative_weight_limit())
      return false;
  }

  if (m_hardfork->get_current_version() >= 12)
  {
    const crypto::hash seed = get_block_id_by_height(rx_seedheight(m_db->height()));
    if (seed != crypto::hash{})
      rx_set_main_seedhash(seed.data, tools::get_max_concurrency());
  }
  return true;
}

bool Blockchain::init(BlockchainDB* db, HardFork*& hf, network_type nettype, bool offline)
{
  if (hf != nullptr)
    m_hardfork = hf;
  const bool res = init(db, nettype, offline, nullptr, 0, nullptr);
  if (hf == nullptr)
    hf = m_hardfork;
  return res;
}

} // namespace zazorededa
