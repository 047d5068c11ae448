// Minimum fees and the fee estimates offered to wallets.
//
// Every product that can pass 64 bits is formed in 128 bits: the reward times the
// reference weight, and in the 2021 levels the squared medians, which overflow 64 bits
// once a median passes 2^32. Results are unchanged wherever 64 bits sufficed.
#include <algorithm>
#include <limits>
#include <mutex>
#include <stdexcept>

#include "common/median.h"
#include "common/wide_arith.h"
#include "orvik/log.h"
#include "zazorededa_basic/emission_schedule.h"
#include "zazorededa_basic/money.h"
#include "zazorededa_basic/zazorededa_basic_impl.h"
#include "zazorededa_core/blockchain/blockchain.h"

namespace zazorededa {

namespace {

using u128 = unsigned __int128;

constexpr std::uint64_t FEE_PER_KB_OLD = 200000;
constexpr std::uint64_t BASE_FEE_PER_KB_V4 = 200000;
constexpr std::uint64_t BASE_FEE_PER_KB_V5 = 40000;
constexpr std::uint64_t REFERENCE_REWARD = 1000000000;
constexpr std::uint64_t FEE_QUANTIZATION_MASK = 1;
constexpr std::uint64_t REFERENCE_TX_WEIGHT = 3000;
constexpr std::uint64_t MIN_FEE_PER_BYTE_V15 = 30;
constexpr std::uint64_t SHORT_TERM_BLOCKS = 100;
constexpr std::uint64_t MAX_GRACE_BLOCKS = 99;
constexpr std::uint64_t MIN_PENALTY_FREE_ZONE_2021 = 300000;
// No block after the first one pays more than the first era does.
constexpr std::uint64_t HIGH_BOUND_REWARD = era_block_reward(0);

// The quotient of a 128-bit value by a 64-bit divisor.
u128 div_wide(u128 dividend, std::uint64_t divisor)
{
  std::uint64_t hi = 0, lo = 0;
  div128_64(static_cast<std::uint64_t>(dividend >> 64), static_cast<std::uint64_t>(dividend), divisor, &hi, &lo,
            nullptr, nullptr);
  return (u128(hi) << 64) | lo;
}

std::uint64_t clamp_u64(u128 v)
{
  return v > std::numeric_limits<std::uint64_t>::max() ? std::numeric_limits<std::uint64_t>::max()
                                                        : static_cast<std::uint64_t>(v);
}

} // namespace

std::uint64_t Blockchain::get_dynamic_base_fee(std::uint64_t block_reward, std::size_t median_block_weight,
                                               std::uint8_t version)
{
  const std::uint64_t min_weight = get_min_block_weight(version);
  const std::uint64_t median = std::max<std::uint64_t>(median_block_weight, min_weight);

  if (version >= 15)
  {
    const u128 q = div_wide(div_wide(u128(block_reward) * REFERENCE_TX_WEIGHT, median), median);
    std::uint64_t fee = static_cast<std::uint64_t>(q);
    fee -= fee / 20;
    return std::max(fee, MIN_FEE_PER_BYTE_V15);
  }
  if (version >= 8)
  {
    const u128 q = div_wide(div_wide(u128(block_reward) * REFERENCE_TX_WEIGHT, median), min_weight);
    return static_cast<std::uint64_t>(q) / 5;
  }

  const std::uint64_t base = version < 5 ? BASE_FEE_PER_KB_V4 : BASE_FEE_PER_KB_V5;
  const std::uint64_t unscaled = (base * min_weight) / median;
  const std::uint64_t fee = static_cast<std::uint64_t>(div_wide(u128(unscaled) * block_reward, REFERENCE_REWARD));
  const std::uint64_t quantized = fee;  // the quantisation mask is 1: no rounding
  LOG_DEBUG_CAT("blockchain", "lo " << print_money(fee) << ", qlo " << print_money(quantized) << ", mask "
                << FEE_QUANTIZATION_MASK);
  return quantized;
}

bool Blockchain::check_fee(std::size_t tx_weight, std::uint64_t fee) const
{
  tools::checked_lock_guard<std::recursive_mutex> l(m_blockchain_lock);
  const std::uint8_t version = m_hardfork->get_current_version();

  std::uint64_t fee_per_unit = FEE_PER_KB_OLD;
  u128 needed = 0;
  bool per_byte = false;
  if (version >= 4)
  {
    std::uint64_t median = m_block_weight_limit / 2;
    std::uint64_t reward = 0;
    if (!get_tip_base_reward(median, version, reward))
      return false;
    if (version >= 8)
    {
      if (version >= 10)
        median = std::min(median, m_long_term_median_weight);
      fee_per_unit = get_dynamic_base_fee(reward, median, version);
      LOG_DEBUG_CAT("blockchain", "Using " << print_money(fee_per_unit) << "/byte fee");
      needed = u128(tx_weight) * fee_per_unit;
      per_byte = true;
    }
    else
    {
      fee_per_unit = get_dynamic_base_fee(reward, median, version);
    }
  }
  if (!per_byte)
  {
    LOG_DEBUG_CAT("blockchain", "Using " << print_money(fee_per_unit) << "/kB fee");
    needed = u128((tx_weight + 1023) / 1024) * fee_per_unit;
  }

  // A product past 64 bits is a fee no transaction can pay.
  if (u128(fee) < needed - needed / 50)
  {
    LOG_ERROR_CAT("verify", "transaction fee is not enough: " << print_money(fee) << ", minimum fee: "
                  << print_money(needed));
    return false;
  }
  return true;
}

std::uint64_t Blockchain::get_dynamic_base_fee_estimate(std::uint64_t grace_blocks) const
{
  tools::checked_lock_guard<std::recursive_mutex> l(m_blockchain_lock);
  const std::uint8_t version = m_hardfork->get_current_version();
  if (version < 4)
    return FEE_PER_KB_OLD;

  grace_blocks = std::min(grace_blocks, MAX_GRACE_BLOCKS);
  if (version >= 15)
  {
    std::vector<std::uint64_t> fees;
    get_dynamic_base_fee_estimate_2021_scaling_locked(grace_blocks, fees);
    return fees[0];
  }

  const std::uint64_t min_weight = get_min_block_weight(version);
  std::vector<std::uint64_t> weights;
  get_last_n_blocks_weights_locked(weights, SHORT_TERM_BLOCKS - grace_blocks);
  weights.resize(weights.size() + grace_blocks, min_weight);
  const std::uint64_t recent_median = orvik::misc_utils::median(weights);

  std::uint64_t reward = 0;
  if (!get_tip_base_reward(m_block_weight_limit / 2, version, reward))
  {
    LOG_ERROR_CAT("blockchain", "Failed to determine block reward, estimating with the first era's block reward "
                  << print_money(HIGH_BOUND_REWARD) << " as a high bound");
    reward = HIGH_BOUND_REWARD;
  }

  std::uint64_t median = std::max(recent_median, min_weight);
  if (version >= 10)
    median = std::min(median, m_long_term_median_weight);

  const std::uint64_t fee = get_dynamic_base_fee(reward, median, version);
  LOG_DEBUG_CAT("blockchain", "Estimating " << grace_blocks << "-block fee at " << print_money(fee) << "/"
                << (version >= 8 ? "byte" : "kB"));
  return fee;
}

void Blockchain::get_dynamic_base_fee_estimate_2021_scaling(std::uint64_t grace_blocks,
                                                            std::vector<std::uint64_t>& fees) const
{
  tools::checked_lock_guard<std::recursive_mutex> l(m_blockchain_lock);
  get_dynamic_base_fee_estimate_2021_scaling_locked(grace_blocks, fees);
}

void Blockchain::get_dynamic_base_fee_estimate_2021_scaling_locked(std::uint64_t grace_blocks,
                                                                   std::vector<std::uint64_t>& fees) const
{
  if (grace_blocks > SHORT_TERM_BLOCKS)
  {
    LOG_ERROR_CAT("blockchain", "Grace blocks invalid In 2021 fee scaling estimate.");
    throw std::runtime_error("Grace blocks invalid In 2021 fee scaling estimate.");
  }
  const std::uint8_t version = m_hardfork->get_current_version();

  // A copy: the estimate must not move the shared long-term window.
  auto long_term = m_long_term_weights;
  for (std::uint64_t i = 0; i < grace_blocks; ++i)
    long_term.insert(0);
  const std::uint64_t long_median = std::max<std::uint64_t>(long_term.median(), MIN_PENALTY_FREE_ZONE_2021);

  std::vector<std::uint64_t> weights;
  weights.reserve(SHORT_TERM_BLOCKS);
  get_last_n_blocks_weights_locked(weights, SHORT_TERM_BLOCKS - grace_blocks);
  weights.resize(weights.size() + grace_blocks, 0);
  const std::uint64_t short_median = std::max(orvik::misc_utils::median(weights), long_median);
  const std::uint64_t next_median = std::min(short_median, 50 * long_median);

  std::uint64_t reward = 0;
  if (!get_tip_base_reward(m_block_weight_limit / 2, version, reward))
  {
    LOG_ERROR_CAT("blockchain", "Failed to determine block reward, estimating with the first era's block reward "
                  << print_money(HIGH_BOUND_REWARD) << " as a high bound");
    reward = HIGH_BOUND_REWARD;
  }
  get_dynamic_base_fee_estimate_2021_scaling(grace_blocks, reward, next_median, long_median, fees);
}

void Blockchain::get_dynamic_base_fee_estimate_2021_scaling(std::uint64_t, std::uint64_t base_reward,
                                                            std::uint64_t Mnw, std::uint64_t Mlw,
                                                            std::vector<std::uint64_t>& fees) const
{
  // Zero medians only come from direct callers; a divisor of at least 1 keeps them defined.
  const u128 Mfw = std::max<std::uint64_t>(std::min(Mnw, Mlw), 1);
  const u128 Mfw_sq = Mfw * Mfw;
  const u128 R = base_reward;

  const u128 low = R * 3000 / Mfw_sq;
  const u128 normal = R * 12000 / Mfw_sq;
  const u128 medium = R * 48000 / (Mfw * 300000);
  const u128 scaled_median = u128(Mnw) * 96000 / 300000;
  u128 high = 4 * medium;
  if (scaled_median != 0)
    high = std::max(high, 4 * Mfw * medium / scaled_median);

  fees.resize(4);
  const u128 levels[4] = {low, normal, medium, high};
  for (int i = 0; i < 4; ++i)
    fees[i] = std::max<std::uint64_t>(MIN_FEE_PER_BYTE_V15, round_money_up(clamp_u64(levels[i]), 2));
}

} // namespace zazorededa
