// Block templates for miners: on the current top (cached while nothing that went into
// them changed) or on a named parent of the main chain or of a stored branch.
#include <cstring>

#include "crypto/rx-slow-hash.h"
#include "orvik/log.h"
#include "zazorededa_basic/tx_checks.h"
#include "zazorededa_basic/zazorededa_format_utils.h"
#include "zazorededa_core/blockchain/blockchain.h"
#include "zazorededa_core/blockchain/blockchain_internal.h"
#include "zazorededa_core/pool/tx_pool.h"
#include "zazorededa_core/tx_utils.h"

#define CHAIN_CAT "blockchain"

namespace zazorededa {

namespace {
// Decomposed miner outputs belong to versions before 4; from 4 one output is enough.
constexpr std::uint8_t SINGLE_MINER_OUTPUT_VERSION = 4;
constexpr std::size_t DECOMPOSED_MAX_MINER_OUTPUTS = 11;
constexpr int WEIGHT_FIT_TRIES = 10;
} // namespace

// The cached template, copied out with a fresh timestamp, when it was made for the same
// address, nonce, pool state and top; otherwise the cache is dropped and false returned.
bool Blockchain::reuse_cached_template(block& b, const account_public_address& miner_address,
                                       const blobdata& extra_nonce, difficulty_type& difficulty, std::uint64_t& height,
                                       std::uint64_t& expected_reward, std::uint64_t& seed_height,
                                       crypto::hash& seed_hash)
{
  const bool same_address = std::memcmp(&miner_address, &m_template_address, sizeof(miner_address)) == 0;
  const bool same_nonce = extra_nonce == m_template_nonce;
  const bool same_cookie = m_tx_pool.cookie() == m_template_pool_cookie;
  const bool same_top = get_tail_id() == m_template.prev_id;
  if (same_address && same_nonce && same_cookie && same_top)
  {
    LOG_DEBUG_CAT(CHAIN_CAT, "Using cached template");
    const std::uint64_t now = wall_seconds();
    if (m_template.timestamp < now)
    {
      m_template.timestamp = now;
      m_template.forget_cached_hashes();
    }
    b = m_template;
    difficulty = m_template_difficulty;
    height = m_template_height;
    expected_reward = m_template_expected_reward;
    seed_height = m_template_seed_height;
    seed_hash = m_template_seed_hash;
    return true;
  }
  LOG_DEBUG_CAT(CHAIN_CAT, "Not using cached template: address " << same_address << ", nonce " << same_nonce
                                                                 << ", cookie " << same_cookie
                                                                 << ", from_block " << 0);
  invalidate_block_template_cache();
  return false;
}

// The header, height, median weight, generated coins, reward counters and difficulty of a
// block on a named parent (main chain or stored branch, whose blocks go into alt_chain);
// false when the parent is unknown or its branch does not build.
bool Blockchain::start_template_on_parent(block& b, const crypto::hash& from_block, std::uint64_t& height,
                                          std::uint64_t& median_weight, std::uint64_t& already_generated_coins,
                                          boost::optional<tvrl_policy::counters>& counters,
                                          std::list<block_extended_info>& alt_chain, bool& parent_on_alt_chain,
                                          difficulty_type& difficulty)
{
  alt_block_data_t parent_data{};
  blobdata parent_blob;
  const bool parent_is_alt = m_db->get_alt_block(from_block, &parent_data, &parent_blob);
  if (!parent_is_alt && !m_db->block_exists(from_block))
  {
    LOG_ERROR_CAT(CHAIN_CAT, "Unknown from block");
    return false;
  }
  std::vector<std::uint64_t> timestamps;
  block_verification_context bvc{};
  if (!build_alt_chain(from_block, alt_chain, timestamps, bvc))
    return false;
  parent_on_alt_chain = !alt_chain.empty();

  if (!parent_on_alt_chain)
  {
    block parent;
    bool parent_read = false;
    try
    {
      parent_read = get_block_by_hash_locked(from_block, parent);
    }
    catch (const std::exception&)
    {
      parent_read = false;
    }
    if (!parent_read)
    {
      LOG_ERROR_CAT(CHAIN_CAT, "From block not found");
      return false;
    }
    height = get_block_height(parent) + 1;
  }
  else
  {
    height = alt_chain.back().height + 1;
  }
  b.major_version = m_hardfork->get_ideal_version(height);
  b.minor_version = m_hardfork->get_ideal_version();
  b.prev_id = from_block;

  if (!parent_on_alt_chain)
  {
    median_weight = m_db->get_block_weight(height - 1);
    already_generated_coins = m_db->get_block_already_generated_coins(height - 1);
    counters = tvrl_reward_counters(height, b.major_version);
  }
  else
  {
    const std::uint64_t w = parent_data.cumulative_weight;
    median_weight = w - w / 20;
    already_generated_coins = alt_chain.back().already_generated_coins;
    // The counters of the main chain at the fork point, carried over the branch.
    counters = tvrl_reward_counters(alt_chain.front().height, b.major_version);
    if (counters)
    {
      for (const block_extended_info& entry : alt_chain)
        if (!blockchain_detail::advance_counters_over_alt_block(*counters, entry.blk.major_version))
          return false;
    }
  }

  block_extended_info bei;
  bei.blk = b;
  bei.height = parent_on_alt_chain ? parent_data.height + 1 : m_db->get_block_height(from_block) + 1;
  difficulty = get_next_difficulty_for_alternative_chain_locked(alt_chain, bei);
  return true;
}

bool Blockchain::create_block_template(block& b, const crypto::hash* from_block,
                                       const account_public_address& miner_address, difficulty_type& difficulty,
                                       std::uint64_t& height, std::uint64_t& expected_reward,
                                       const blobdata& extra_nonce, std::uint64_t& seed_height,
                                       crypto::hash& seed_hash)
{
  LOG_TRACE_CAT(CHAIN_CAT, "Blockchain::create_block_template");
  seed_hash = crypto::hash{};

  // Pool first, then the chain; the chain lock goes first on the way out.
  tools::checked_lock_guard<std::recursive_mutex> pool_lock(m_tx_pool.pool_lock());
  blockchain_detail::sleep_for_test_lock_delay();
  tools::checked_lock_guard<std::recursive_mutex> chain_lock(m_blockchain_lock);

  if (m_template_valid && from_block == nullptr &&
      reuse_cached_template(b, miner_address, extra_nonce, difficulty, height, expected_reward, seed_height,
                            seed_hash))
    return true;

  std::uint64_t median_weight = 0;
  std::uint64_t already_generated_coins = 0;
  boost::optional<tvrl_policy::counters> counters;
  // The branch a named parent ends, oldest first; empty for a main-chain parent.
  std::list<block_extended_info> alt_chain;
  bool parent_on_alt_chain = false;

  if (from_block == nullptr)
  {
    height = m_db->height();
    b.major_version = m_hardfork->get_current_version();
    b.minor_version = m_hardfork->get_ideal_version();
    b.prev_id = get_tail_id();
    median_weight = m_block_weight_limit / 2;
    difficulty = get_difficulty_for_next_block_locked();
    already_generated_coins = m_db->get_block_already_generated_coins(height - 1);
    counters = tvrl_reward_counters(height, b.major_version);
  }
  else if (!start_template_on_parent(b, *from_block, height, median_weight, already_generated_coins, counters,
                                     alt_chain, parent_on_alt_chain, difficulty))
  {
    return false;
  }

  std::uint64_t seed_at = 0, next_seed_at = 0;
  if (!parent_on_alt_chain)
  {
    if (m_hardfork->get_current_version() >= blockchain_detail::FIRST_RANDOMX_VERSION)
    {
      rx_seedheights(height, &seed_at, &next_seed_at);
      seed_height = seed_at;
      seed_hash = get_block_id_by_height(seed_height);
    }
  }
  else
  {
    rx_seedheights(height, &seed_at, &next_seed_at);
    seed_height = seed_at;
    if (alt_chain.front().height <= seed_height)
    {
      for (const block_extended_info& entry : alt_chain)
      {
        if (entry.height == seed_height + 1)
        {
          seed_hash = entry.blk.prev_id;
          break;
        }
      }
    }
    else
    {
      seed_hash = get_block_id_by_height(seed_height);
    }
  }

  b.timestamp = wall_seconds();
  std::uint64_t median_ts = 0;
  if (!check_block_timestamp(b, median_ts))
    b.timestamp = median_ts;

  if (difficulty == 0)
  {
    LOG_ERROR_CAT(CHAIN_CAT, "difficulty overhead.");
    return false;
  }

  std::size_t txs_weight = 0;
  std::uint64_t fee = 0;
  const tvrl_policy::counters* counters_ptr = counters ? &*counters : nullptr;
  if (!m_tx_pool.fill_block_template_locked(b, median_weight, already_generated_coins, txs_weight, fee,
                                            expected_reward, b.major_version, counters_ptr))
    return false;
  const std::uint64_t pool_cookie = m_tx_pool.cookie();

  const std::size_t max_outs =
    b.major_version < SINGLE_MINER_OUTPUT_VERSION ? DECOMPOSED_MAX_MINER_OUTPUTS : std::size_t(1);
  if (!construct_miner_tx(height, median_weight, already_generated_coins, txs_weight, fee, miner_address,
                          b.miner_tx, extra_nonce, max_outs, b.major_version, nullptr, counters_ptr))
  {
    LOG_ERROR_CAT(CHAIN_CAT, "Failed to construct miner tx, first chance");
    return false;
  }
  std::size_t cumulative_weight = txs_weight + get_transaction_weight(b.miner_tx);

  // The reward depends on the block's weight and the miner transaction's weight on the
  // reward: pad the extra field until the two agree.
  int try_count = 0;
  for (; try_count < WEIGHT_FIT_TRIES; ++try_count)
  {
    if (!construct_miner_tx(height, median_weight, already_generated_coins, cumulative_weight, fee, miner_address,
                            b.miner_tx, extra_nonce, max_outs, b.major_version, nullptr, counters_ptr))
    {
      LOG_ERROR_CAT(CHAIN_CAT, "Failed to construct miner tx, second chance");
      return false;
    }
    const std::size_t miner_weight = get_transaction_weight(b.miner_tx);
    const std::size_t budget = cumulative_weight - txs_weight;
    if (miner_weight > budget)
    {
      cumulative_weight = txs_weight + miner_weight;
      continue;
    }
    if (miner_weight < budget)
    {
      const std::size_t delta = budget - miner_weight;
      b.miner_tx.extra.insert(b.miner_tx.extra.end(), delta, 0);
      b.miner_tx.forget_cached_hashes();
      std::size_t padded_weight = get_transaction_weight(b.miner_tx);
      if (txs_weight + padded_weight != cumulative_weight)
      {
        if (txs_weight + padded_weight != cumulative_weight + 1)
        {
          LOG_ERROR_CAT(CHAIN_CAT, "unexpected case: cumulative_weight=" << cumulative_weight
                                                                         << " + 1 is not equal txs_cumulative_weight="
                                                                         << txs_weight
                                                                         << " + get_transaction_weight(b.miner_tx)="
                                                                         << padded_weight);
          return false;
        }
        // The extra field's length prefix grew by one byte: give one back.
        b.miner_tx.extra.pop_back();
        b.miner_tx.forget_cached_hashes();
        padded_weight = get_transaction_weight(b.miner_tx);
        if (txs_weight + padded_weight != cumulative_weight)
        {
          LOG_DEBUG_CAT(CHAIN_CAT, "Miner tx creation has no luck with delta_extra size = " << delta << " and "
                                                                                           << delta - 1);
          cumulative_weight += delta - 1;
          continue;
        }
        LOG_DEBUG_CAT(CHAIN_CAT, "Setting extra for block: " << b.miner_tx.extra.size()
                                                             << ", try_count=" << try_count);
      }
    }
    break;
  }
  if (try_count == WEIGHT_FIT_TRIES)
  {
    LOG_ERROR_CAT(CHAIN_CAT, "Failed to create_block_template with " << WEIGHT_FIT_TRIES << " tries");
    return false;
  }

  const std::size_t final_miner_weight = get_transaction_weight(b.miner_tx);
  if (txs_weight + final_miner_weight != cumulative_weight)
  {
    LOG_ERROR_CAT(CHAIN_CAT, "unexpected case: cumulative_weight=" << cumulative_weight
                                                                   << " is not equal txs_cumulative_weight="
                                                                   << txs_weight
                                                                   << " + get_transaction_weight(b.miner_tx)="
                                                                   << final_miner_weight);
    return false;
  }

  b.forget_cached_hashes();
  if (from_block == nullptr)
    cache_block_template(b, miner_address, extra_nonce, difficulty, height, expected_reward, seed_height, seed_hash,
                         pool_cookie);
  return true;
}

bool Blockchain::create_block_template(block& b, const account_public_address& miner_address,
                                       difficulty_type& difficulty, std::uint64_t& height,
                                       std::uint64_t& expected_reward, const blobdata& extra_nonce,
                                       std::uint64_t& seed_height, crypto::hash& seed_hash)
{
  return create_block_template(b, nullptr, miner_address, difficulty, height, expected_reward, extra_nonce,
                               seed_height, seed_hash);
}

} // namespace zazorededa
