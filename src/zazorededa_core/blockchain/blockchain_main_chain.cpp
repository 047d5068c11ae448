// Blocks that extend the main chain: the entry every new block takes, the checks of the
// block itself, then (after its transactions are gathered) the reward check, storing and
// the notifications that follow a new tip.
#include <algorithm>
#include <cstdint>
#include <exception>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "orvik/log.h"
#include "blockchain_db/locked_txn.h"
#include "blockchain_db/lmdb/db_lmdb.h"
#include "common/system.h"
#include "crypto/hash.h"
#include "crypto/rx-slow-hash.h"
#include "zazorededa_basic/emission_amounts.h"
#include "zazorededa_basic/emission_schedule.h"
#include "zazorededa_basic/money.h"
#include "zazorededa_basic/tx_checks.h"
#include "zazorededa_basic/zazorededa_format_utils.h"
#include "zazorededa_core/blockchain/blockchain.h"
#include "zazorededa_core/blockchain/blockchain_internal.h"
#include "zazorededa_core/pool/tx_pool.h"
#include "zazorededa_core/tx_utils.h"
#include "staking/tvrl_native_chain_writer.h"

#define CHAIN_CAT "blockchain"
#define VERIFY_CAT "verify"

namespace zazorededa {

namespace {

// The future-version warning is given once per process; written under the chain lock.
bool g_future_version_warned = false;

// Heights above this on a fork-native chain outside a batch are refused on the
// alternative path, like any block of a fork-native version.
constexpr std::uint64_t NATIVE_GATE_HEIGHT = 100000;

constexpr std::uint8_t NATIVE_FORK_VERSION = 17;

} // namespace

bool Blockchain::add_new_block(const block& bl, block_verification_context& bvc)
{
  pool_supplement discarded;
  return add_new_block(bl, bvc, discarded);
}

bool Blockchain::add_new_block_locked(const block& bl, block_verification_context& bvc)
{
  pool_supplement discarded;
  return add_new_block_locked(bl, bvc, discarded);
}

bool Blockchain::add_new_block(const block& bl, block_verification_context& bvc, pool_supplement& extra_block_txs)
{
  tools::checked_lock_guard<std::recursive_mutex> pool_lock(m_tx_pool.pool_lock());
  blockchain_detail::sleep_for_test_lock_delay();
  tools::checked_lock_guard<std::recursive_mutex> chain_lock(m_blockchain_lock);
  return add_new_block_locked(bl, bvc, extra_block_txs);
}

bool Blockchain::add_new_block_locked(const block& bl, block_verification_context& bvc,
                                      pool_supplement& extra_block_txs)
{
  try
  {
    LOG_TRACE_CAT(CHAIN_CAT, "Blockchain::add_new_block");
    const crypto::hash id = get_block_hash(bl);

    db_rtxn_guard snapshot(m_db);

    if (have_block_locked(id))
    {
      LOG_TRACE_CAT(CHAIN_CAT, "block with id = " << id << " already exists");
      bvc.m_known_block = true;
      return false;
    }

    // The rest of a failed fork-native batch is skipped.
    if (m_tvrl_native_batch && !m_batch_ok)
      return false;

    if (bl.prev_id != get_tail_id())
    {
      bvc.m_added_to_main = false;
      snapshot.stop();
      if (m_tvrl_native_chain && !m_tvrl_native_batch &&
          (m_network == FAKECHAIN || bl.major_version > 16 || m_db->height() > NATIVE_GATE_HEIGHT))
      {
        bvc.m_verification_failed = true;
        return false;
      }
      const bool r = handle_alternative_block_locked(bl, id, bvc, extra_block_txs);
      if (m_tvrl_native_batch && (!r || bvc.m_verification_failed))
        m_batch_ok = false;
      return r;
    }

    snapshot.stop();
    const bool r = handle_block_to_main_chain_locked(bl, id, bvc, extra_block_txs);
    if (m_tvrl_native_batch && !r)
      m_batch_ok = false;
    return r;
  }
  catch (const std::exception& e)
  {
    if (m_tvrl_native_batch)
      m_batch_ok = false;
    LOG_ERROR_CAT(CHAIN_CAT, "Exception at [add_new_block], what=" << e.what());
    bvc.m_verification_failed = true;
    return false;
  }
}

bool Blockchain::handle_block_to_main_chain(const block& bl, block_verification_context& bvc)
{
  const crypto::hash id = get_block_hash(bl);
  pool_supplement empty;
  return handle_block_to_main_chain(bl, id, bvc, empty);
}

bool Blockchain::handle_block_to_main_chain_locked(const block& bl, block_verification_context& bvc)
{
  const crypto::hash id = get_block_hash(bl);
  pool_supplement empty;
  return handle_block_to_main_chain_locked(bl, id, bvc, empty);
}

bool Blockchain::handle_block_to_main_chain(const block& bl, const crypto::hash& id, block_verification_context& bvc,
                                            pool_supplement& extra_block_txs)
{
  LOG_TRACE_CAT(CHAIN_CAT, "Blockchain::handle_block_to_main_chain");
  // The block's time counts the wait for the chain lock.
  const std::uint64_t start_ms = m_clock->steady_ms();
  tools::checked_lock_guard<std::recursive_mutex> chain_lock(m_blockchain_lock);
  return add_block_to_main_chain(bl, id, bvc, extra_block_txs, start_ms);
}

bool Blockchain::handle_block_to_main_chain_locked(const block& bl, const crypto::hash& id,
                                                   block_verification_context& bvc, pool_supplement& extra_block_txs)
{
  LOG_TRACE_CAT(CHAIN_CAT, "Blockchain::handle_block_to_main_chain");
  const std::uint64_t start_ms = m_clock->steady_ms();
  return add_block_to_main_chain(bl, id, bvc, extra_block_txs, start_ms);
}

bool Blockchain::add_block_to_main_chain(const block& bl, const crypto::hash& id, block_verification_context& bvc,
                                         pool_supplement& extra_block_txs, std::uint64_t start_ms)
{
  block_timers timers;
  timers.start = start_ms;

  const std::uint64_t t1_start = m_clock->steady_ms();
  db_rtxn_guard snapshot(m_db);
  const auto failed = [&bvc]() {
    bvc.m_verification_failed = true;
    return false;
  };

  std::uint64_t top_height = 0;
  const crypto::hash top_id = m_db->top_block_hash(&top_height);
  const std::uint64_t height = m_db->height();
  if (bl.prev_id != top_id)
  {
    LOG_ERROR_CAT(VERIFY_CAT, "Block with id: " << id << std::endl
                                << "has wrong prev_id: " << bl.prev_id << std::endl
                                << "expected: " << top_id);
    return failed();
  }

  if (!g_future_version_warned && bl.major_version > m_hardfork->get_ideal_version())
  {
    g_future_version_warned = true;
    const std::string stars(70, '*');
    LOG_WARNING_CAT("global", stars);
    LOG_WARNING_CAT("global", "A block was seen on the network with a version higher than the last");
    LOG_WARNING_CAT("global", "known one. This may be an old version of the daemon, and a software");
    LOG_WARNING_CAT("global", "update may be required to sync further. Try running: update check");
    LOG_WARNING_CAT("global", stars);
  }

  const std::uint8_t hf_version = m_hardfork->get_current_version();
  const bool native_path = hf_version == 17 && m_tvrl_native_chain;
  if (native_path && !m_tvrl_native_batch)
    return failed();

  if (!m_hardfork->check(bl))
  {
    LOG_ERROR_CAT(VERIFY_CAT, "Block with id: " << id << std::endl
                                << "has old version: " << unsigned(bl.major_version) << std::endl
                                << "current: " << unsigned(hf_version));
    return failed();
  }
  timers.t1 = m_clock->steady_ms() - t1_start;

  const std::uint64_t t2_start = m_clock->steady_ms();
  std::uint64_t median_timestamp = 0;
  if (!check_block_timestamp(bl, median_timestamp))
  {
    LOG_ERROR_CAT(VERIFY_CAT, "Block with id: " << id << std::endl << "has invalid timestamp: " << bl.timestamp);
    return failed();
  }
  timers.t2 = m_clock->steady_ms() - t2_start;

  const std::uint64_t difficulty_start = m_clock->steady_ms();
  const difficulty_type current_diffic = get_difficulty_for_next_block_locked();
  timers.difficulty = m_clock->steady_ms() - difficulty_start;
  if (current_diffic == 0)
  {
    LOG_ERROR_CAT(CHAIN_CAT, "!!!!!!!!! difficulty overhead !!!!!!!!!");
    return false;
  }

  const std::uint64_t pow_start = m_clock->steady_ms();
  crypto::hash proof_of_work{};
  const auto cached_pow = m_blocks_longhash_table.find(id);
  if (cached_pow != m_blocks_longhash_table.end())
  {
    proof_of_work = cached_pow->second;
    timers.pow_precomputed = true;
  }
  else
  {
    proof_of_work = get_block_longhash(this, bl, height, nullptr, 0);
  }
  if (!check_hash(proof_of_work, current_diffic))
  {
    LOG_ERROR_CAT(VERIFY_CAT, "Block with id: " << id << std::endl
                                << "does not have enough proof of work: " << proof_of_work << " at height "
                                << height << ", unexpected difficulty: "
                                << blockchain_detail::decimal_text(current_diffic));
    bvc.m_pow_failed = true;
    return failed();
  }

  if (m_checkpoints.is_in_checkpoint_zone(height) && !m_checkpoints.check_block(height, id))
  {
    LOG_ERROR_CAT(CHAIN_CAT, "CHECKPOINT VALIDATION FAILED");
    return failed();
  }
  timers.pow = m_clock->steady_ms() - pow_start;
  if (timers.pow_precomputed)
    timers.pow += m_batch_pow_ms;

  const std::uint64_t t3_start = m_clock->steady_ms();
  if (!prevalidate_miner_transaction(bl, height, hf_version))
  {
    LOG_ERROR_CAT(VERIFY_CAT, "Block with id: " << id << " failed to pass prevalidation");
    return failed();
  }

  if (!native_path)
  {
    tx_verification_context tvc{};
    if (!ver_non_input_consensus(extra_block_txs, tvc, hf_version))
    {
      LOG_ERROR_CAT(VERIFY_CAT, "Pool supplement provided for block with id: " << id << " failed to pass validation");
      return failed();
    }
  }

  block_txs_totals totals;
  const std::uint64_t coinbase_weight = get_transaction_weight(bl.miner_tx);
  totals.cumulative_block_weight = coinbase_weight;
  timers.t3 = m_clock->steady_ms() - t3_start;

  if (!gather_block_txs(bl, id, height, hf_version, native_path, extra_block_txs, bvc, totals))
    return false;

  return store_main_chain_block(bl, id, height, hf_version, proof_of_work, current_diffic, coinbase_weight, totals,
                                timers, bvc, [&snapshot] { snapshot.stop(); });
}

bool Blockchain::store_main_chain_block(const block& bl, const crypto::hash& id, std::uint64_t height,
                                        std::uint8_t hf_version, const crypto::hash& proof_of_work,
                                        const difficulty_type& current_diffic, std::uint64_t coinbase_weight,
                                        block_txs_totals& totals, block_timers& timers,
                                        block_verification_context& bvc, const std::function<void()>& end_snapshot)
{
  const auto put_back = [&]() { return_taken_txs_to_pool(totals.txs, totals.txs_meta, hf_version); };

  const std::uint64_t miner_tx_start = m_clock->steady_ms();
  std::uint64_t already_generated_coins = height != 0 ? m_db->get_block_already_generated_coins(height - 1) : 0;

  const bool native_path = hf_version == NATIVE_FORK_VERSION && m_tvrl_native_chain;
  std::uint64_t base_reward = 0;
  if (native_path)
  {
    // The writer checks the miner transaction itself when it stores the block; here the
    // parent's counters only have to be sound, and they give the reward for the log.
    bvc.m_partial_reward = false;
    const tvrl_policy::counters parent = m_db->get_block_tvrl_policy_counters(height - 1);
    if (!tvrl_policy::next_block_subsidy(parent, base_reward))
    {
      bvc.m_verification_failed = true;
      return false;
    }
  }
  else
  {
    if (!validate_miner_transaction(bl, std::size_t(totals.cumulative_block_weight), totals.fee_summary, base_reward,
                                    already_generated_coins, bvc.m_partial_reward, hf_version))
    {
      LOG_ERROR_CAT(VERIFY_CAT, "Block with id: " << id << " has incorrect miner transaction");
      put_back();
      bvc.m_verification_failed = true;
      return false;
    }
    already_generated_coins = base_reward >= config::COIN_SUPPLY_CAP - already_generated_coins
                                ? config::COIN_SUPPLY_CAP
                                : already_generated_coins + base_reward;
  }
  timers.miner_tx = m_clock->steady_ms() - miner_tx_start;

  difficulty_type cumulative_difficulty = current_diffic;
  if (height != 0)
    cumulative_difficulty += m_db->get_block_cumulative_difficulty(height - 1);

  std::uint64_t block_processing_time = m_clock->steady_ms() - timers.start;
  if (timers.pow_precomputed)
    block_processing_time += m_batch_pow_ms;
  end_snapshot();

  const std::uint64_t store_start = m_clock->steady_ms();
  if (bvc.m_verification_failed)
  {
    // The caller handed in a context that already failed; what was taken from the pool
    // goes back before the block is given up.
    LOG_ERROR_CAT(CHAIN_CAT, "Blocks that failed verification should not reach here");
    put_back();
    return false;
  }

  const std::uint64_t long_term_block_weight = get_next_long_term_block_weight(totals.cumulative_block_weight);
  std::uint64_t new_height = 0;
  try
  {
    if (native_path)
    {
      auto* lmdb_store = dynamic_cast<DeradizeraRADI*>(m_db);
      if (lmdb_store == nullptr)
        throw std::runtime_error("fork-native blocks need the LMDB store");
      std::vector<transaction> plain_txs;
      plain_txs.reserve(totals.txs.size());
      for (const auto& entry : totals.txs)
        plain_txs.push_back(entry.first);
      tvrl_staking::native_chain_writer::store_validated_in_batch(
        *lmdb_store, m_network, bl, plain_txs, totals.cumulative_block_weight, m_block_weight_median,
        long_term_block_weight, cumulative_difficulty, m_hardfork);
      new_height = m_db->height();
      already_generated_coins = m_db->get_block_already_generated_coins(new_height - 1);
      if (m_tvrl_staking)
        for (const crypto::hash& tx_id : bl.tx_hashes)
          if (m_db->txpool_has_tx(tx_id, relay_category::all))
            m_tvrl_batch_pool_txids.push_back(tx_id);
    }
    else
    {
      new_height = m_db->add_block(std::make_pair(bl, block_to_blob(bl)), std::size_t(totals.cumulative_block_weight),
                                   long_term_block_weight, cumulative_difficulty, already_generated_coins, totals.txs);
      // A branch switch re-applying a block below the fork takes nothing from the pool;
      // what the pool holds of it is now mined and leaves when the batch commits.
      if (m_tvrl_staking && m_tvrl_branch_switching)
        for (const crypto::hash& tx_id : bl.tx_hashes)
          if (m_db->txpool_has_tx(tx_id, relay_category::all))
            m_tvrl_batch_pool_txids.push_back(tx_id);
    }
  }
  catch (const std::exception& e)
  {
    LOG_ERROR_CAT(CHAIN_CAT, "Error adding block with hash: " << id << " to blockchain, what = " << e.what());
    m_batch_ok = false;
    put_back();
    bvc.m_verification_failed = true;
    return false;
  }
  timers.store = m_clock->steady_ms() - store_start;

  if (!update_next_cumulative_weight_limit())
  {
    LOG_ERROR_CAT(CHAIN_CAT, "Failed to update next cumulative weight limit");
    pop_block_from_blockchain_locked();
    return false;
  }

  LOG_INFO_CAT(CHAIN_CAT, "+++++ BLOCK SUCCESSFULLY ADDED" << std::endl
                            << "id:\t" << id << std::endl
                            << "PoW:\t" << proof_of_work << std::endl
                            << "HEIGHT " << new_height - 1
                            << ", difficulty:\t" << blockchain_detail::decimal_text(current_diffic) << std::endl
                            << "block reward: " << print_money(totals.fee_summary + base_reward) << "("
                            << print_money(base_reward) << " + " << print_money(totals.fee_summary)
                            << "), coinbase_weight: " << coinbase_weight
                            << ", cumulative weight: " << totals.cumulative_block_weight << ", "
                            << block_processing_time << "(" << timers.difficulty << "/" << timers.pow << ")ms");
  if (m_show_time_stats)
  {
    LOG_INFO_CAT(CHAIN_CAT, "Height: " << new_height << " coinbase weight: " << coinbase_weight
                               << " cumm: " << totals.cumulative_block_weight << " p/t: " << block_processing_time
                               << " (" << timers.difficulty << "/" << timers.pow << "/" << timers.t1 << "/"
                               << timers.t2 << "/" << timers.t3 << "/" << totals.exists_ms << "/" << totals.find_ms
                               << "/" << totals.inputs_ms << "/" << totals.double_spend_ms << "/"
                               << timers.miner_tx << "/" << timers.store << ")ms");
  }

  bvc.m_added_to_main = true;
  ++m_blocks_since_store;

  if (!m_tvrl_branch_switching)
    m_tx_pool.on_blockchain_inc(new_height, id);
  get_difficulty_for_next_block_locked();
  invalidate_block_template_cache();

  if (m_tvrl_branch_switching)
    return true;

  const std::uint8_t new_hf_version = m_hardfork->get_current_version();
  if (new_hf_version != hf_version && new_height != 1)
  {
    LOG_INFO_CAT("global", "Validating txpool for v" << unsigned(new_hf_version));
    m_tx_pool.validate(new_hf_version);
  }

  const crypto::hash seed_hash = get_block_id_by_height(rx_seedheight(new_height));
  notify_txpool_event(std::move(totals.events));
  if (!m_switch_in_progress)
  {
    send_miner_notifications(new_height, seed_hash, id, already_generated_coins);
    for (const block_notify_t& notifier : m_block_notifiers)
      notifier(new_height - 1, orvik::span<const block>(&bl, 1));
  }

  if (new_hf_version >= 12)
    rx_set_main_seedhash(seed_hash.data, tools::get_max_concurrency());
  return true;
}

} // namespace zazorededa
