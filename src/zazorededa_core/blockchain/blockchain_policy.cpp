// The fork's policy hooks: which rules apply at a height, the emission counters a reward
// is computed from, the staking budget at the tip, and the re-reading of the tip state
// after a failed batch.
#include <stdexcept>

#include "blockchain_db/db_exceptions.h"
#include "blockchain_db/locked_txn.h"
#include "common/system.h"
#include "crypto/rx-slow-hash.h"
#include "orvik/log.h"
#include "zazorededa_basic/emission_amounts.h"
#include "zazorededa_basic/zazorededa_basic_impl.h"
#include "zazorededa_core/blockchain/blockchain.h"

#define CHAIN_CAT "blockchain"

namespace zazorededa {

namespace {

constexpr std::uint64_t LAST_PRE_FORK_HEIGHT = 99999;
constexpr std::uint64_t NATIVE_ROAD_CHAIN_HEIGHT = 100000;
constexpr std::uint8_t FORK_VERSION = 17;

} // namespace

bool Blockchain::tvrl_fast_difficulty_active(std::uint64_t height) const
{
  if (height <= LAST_PRE_FORK_HEIGHT)
    return false;
  if (m_hardfork->get_ideal_version(height) < FORK_VERSION)
    return false;
  if (m_network == MAINNET)
    return true;
  return m_network == FAKECHAIN && m_tvrl_staking;
}

bool Blockchain::use_tvrl_branch(std::uint64_t height) const
{
  if (!m_tvrl_native_chain)
    return false;
  if (m_network == FAKECHAIN || height > LAST_PRE_FORK_HEIGHT)
    return true;
  return m_db->height() > NATIVE_ROAD_CHAIN_HEIGHT;
}

boost::optional<tvrl_policy::counters> Blockchain::tvrl_reward_counters(std::uint64_t height,
                                                                         std::uint8_t version) const
{
  if (height != 0 && m_tvrl_native_chain && version == FORK_VERSION)
    return m_db->get_block_tvrl_policy_counters(height - 1);
  return boost::none;
}

bool Blockchain::get_tip_base_reward(std::uint64_t median_weight, std::uint8_t version, std::uint64_t& reward) const
{
  // One snapshot for the height, the counters and the generated coins.
  db_rtxn_guard snapshot(m_db);
  const std::uint64_t h = m_db->height();
  const boost::optional<tvrl_policy::counters> counters = tvrl_reward_counters(h, version);
  const std::uint64_t generated = (h == 0 || counters) ? 0 : m_db->get_block_already_generated_coins(h - 1);
  return get_block_reward(median_weight, 1, generated, reward, version, counters ? &*counters : nullptr);
}

bool Blockchain::allows_tvrl_staking_pool(std::uint8_t version) const
{
  return version == FORK_VERSION && m_tvrl_staking;
}

std::uint64_t Blockchain::tvrl_staking_reserve() const
{
  tools::checked_lock_guard<std::recursive_mutex> chain_lock(m_blockchain_lock);
  return tvrl_staking_reserve_locked();
}

std::uint64_t Blockchain::tvrl_staking_reserve_locked() const
{
  const std::uint64_t h = m_db->height();
  // Nothing issued or promised before the first block.
  if (h == 0)
    return config::STAKING_BUDGET;
  const tvrl_policy::counters c = m_db->get_block_tvrl_policy_counters(h - 1);
  if (!tvrl_policy::counters_valid(c))
    throw DB_ERROR("Invalid staking reserve at the chain tip");
  return config::STAKING_BUDGET - c.staking_issued - c.staking_reserved;
}

void Blockchain::rescan_tvrl_tip()
{
  m_hardfork->init();
  m_difficulty_window_height = 0;
  m_difficulty_window_reset = false;
  invalidate_block_template_cache();
  if (m_db->height() == 0)
    return;

  {
    db_wtxn_guard write(m_db);
    if (!update_next_cumulative_weight_limit())
    {
      LOG_ERROR_CAT(CHAIN_CAT, "Failed to restore the offline TVRL block weight limit");
      throw std::runtime_error("Failed to restore the offline TVRL block weight limit");
    }
  }

  if (m_hardfork->get_current_version() < 12)
    return;
  const std::uint64_t seed_height = rx_seedheight(m_db->height());
  const crypto::hash seed_hash = get_block_id_by_height(seed_height);
  rx_set_main_seedhash(seed_hash.data, tools::get_max_concurrency());
}

} // namespace zazorededa
