// What the network charges and allows: fee algorithm and multipliers, base fees and the
// fee quantization mask, size, weight and fee estimates, the weight limit, ring sizes, the
// pool backlog and the automatic choice of a low priority.
#include <algorithm>
#include <exception>
#include <string>

#include <boost/format.hpp>

#include "orvik/log.h"
#include "wallet/engine/vivero2.h"
#include "wallet/spend/tx_size_estimate.h"
#include "zazorededa_basic/money.h"

namespace tools
{
using zazorededa::CORE_RPC_STATUS_OK;
using zazorededa::MAINNET;

namespace
{

constexpr std::uint64_t default_fee_per_kb = 200000;
constexpr std::uint64_t default_fee_per_byte = 30;
constexpr std::uint64_t fee_grace_blocks = 10;
constexpr std::uint64_t ring_member_bytes_without_rct = 80;
constexpr std::uint64_t zone_before_fork_2 = 20000;
constexpr std::uint64_t zone_from_fork_2 = 60000;
constexpr std::uint64_t zone_from_fork_5 = 300000;
constexpr std::uint64_t room_for_miner_tx = 600;
constexpr std::uint64_t no_segregation_fork_height = 99999999;
constexpr std::uint64_t recent_blocks_examined = 10;
constexpr std::uint64_t not_full_percent = 80;
// A per-kB fee as a rough per-byte figure.
constexpr double per_kb_to_per_byte = 12. / 13. / 1024.;

struct fee_multiplier_row
{
  std::uint64_t priorities_defined;
  std::uint64_t multipliers[4];
};
constexpr fee_multiplier_row fee_multiplier_rows[] = {
  {3, {1, 2, 3, 0}},
  {3, {1, 20, 166, 0}},
  {4, {1, 4, 20, 166}},
  {4, {1, 5, 25, 1000}},
};


// Smallest k >= from with 2^k >= n.
int log2_ceiling(int n, int from)
{
  int k = from;
  while ((1 << k) < n)
    ++k;
  return k;
}

std::uint64_t pre_rct_size(int n_inputs, int mixin, int n_outputs, std::size_t extra_size, bool use_view_tags)
{
  return std::uint64_t(n_inputs) * std::uint64_t(mixin + 1) * ring_member_bytes_without_rct + extra_size +
         (use_view_tags ? std::uint64_t(n_outputs) : 0);
}
} // namespace

std::size_t estimate_rct_tx_size(int n_inputs, int mixin, int n_outputs, std::size_t extra_size, bool bulletproof,
                                 bool clsag, bool bulletproof_plus, bool use_view_tags)
{
  const std::size_t ring = std::size_t(mixin + 1);
  const std::size_t inputs = std::size_t(n_inputs), outputs = std::size_t(n_outputs);
  std::size_t size = 0;
  // Prefix: version and unlock time, then each key input (tag, amount, offsets, key image)
  // and each output (amount, key).
  size += 1 + 6;
  size += inputs * (1 + 6 + 2 * ring + 32);
  size += outputs * (6 + 32);
  size += extra_size;
  size += 1; // RingCT type
  if (bulletproof_plus)
    size += (2 * (6 + log2_ceiling(n_outputs, 0)) + 6) * 32 + 3;
  else if (bulletproof)
    size += (2 * (6 + log2_ceiling(n_outputs, 0)) + 9) * 32 + 3;
  else
    size += (2 * 64 * 32 + 32 + 64 * 32) * outputs;
  if (clsag)
    size += (32 * ring + 64) * inputs;
  else
    size += (64 * ring + 32) * inputs;
  if (use_view_tags)
    size += outputs;
  size += 32 * inputs;  // pseudo outputs
  size += 8 * outputs;  // encrypted amounts
  size += 32 * outputs; // output commitments
  size += 4;            // fee
  LOG_DEBUG_CAT(WALLET_LOG_CATEGORY, "estimated " << (bulletproof_plus ? "bulletproof plus" : bulletproof ? "bulletproof" : "borromean")
                                           << " rct tx size for " << n_inputs << " inputs with ring size " << ring
                                           << " and " << n_outputs << " outputs: " << size << " ("
                                           << 32 * (2 * inputs * ring + inputs + outputs) << " saved)");
  return size;
}

std::uint64_t estimate_tx_weight(bool use_rct, int n_inputs, int mixin, int n_outputs, std::size_t extra_size,
                                 bool bulletproof, bool clsag, bool bulletproof_plus, bool use_view_tags)
{
  if (!use_rct)
    return pre_rct_size(n_inputs, mixin, n_outputs, extra_size, use_view_tags);
  std::uint64_t weight =
    estimate_rct_tx_size(n_inputs, mixin, n_outputs, extra_size, bulletproof, clsag, bulletproof_plus, use_view_tags);
  if ((bulletproof || bulletproof_plus) && n_outputs > 2)
  {
    // An aggregate proof grows with the log of the outputs, their verification linearly:
    // the weight charges most of the difference.
    const std::uint64_t proof_base = bulletproof_plus ? 32 * (6 + 14) / 2 : 32 * (9 + 14) / 2;
    const int padded_log = log2_ceiling(n_outputs, 2);
    const std::uint64_t proof_size = 32 * ((bulletproof_plus ? 6 : 9) + 2 * (6 + padded_log));
    const std::uint64_t clawback = (proof_base * (std::uint64_t(1) << padded_log) - proof_size) * 4 / 5;
    LOG_DEBUG_CAT(WALLET_LOG_CATEGORY, "clawback on size " << weight << ": " << clawback);
    weight += clawback;
  }
  return weight;
}

std::string get_weight_string(std::size_t weight)
{
  return std::to_string(weight) + " weight";
}

int vivero2::get_fee_algorithm()
{
  if (use_fork_rules(8, 0))
    return 3;
  if (use_fork_rules(5, 0))
    return 2;
  if (use_fork_rules(3, -420))
    return 1;
  return 0;
}

std::uint64_t vivero2::get_fee_multiplier(std::uint32_t priority, int fee_algorithm)
{
  if (fee_algorithm == -1)
    fee_algorithm = get_fee_algorithm();
  if (priority == 0)
  {
    priority = m_default_priority;
    if (priority == 0)
      priority = fee_algorithm >= 2 ? 2 : 1;
  }
  WALLET_THROW_IF(fee_algorithm < 0 || fee_algorithm > 3, error::invalid_priority);
  const fee_multiplier_row& row = fee_multiplier_rows[fee_algorithm];
  if (priority > row.priorities_defined)
    return 1;
  return row.multipliers[priority - 1];
}

std::uint64_t vivero2::get_dynamic_base_fee_estimate()
{
  std::uint64_t fee = 0;
  if (!m_daemon_cache.get_dynamic_base_fee_estimate(fee_grace_blocks, fee))
    return fee;
  const std::uint64_t fallback = use_fork_rules(8, 0) ? default_fee_per_byte : default_fee_per_kb;
  LOG_INFO_CAT(WALLET_LOG_CATEGORY, "Failed to query base fee, using " << zazorededa::print_money(fallback));
  return fallback;
}

std::uint64_t vivero2::get_base_fee()
{
  if (m_light_wallet_enabled)
  {
    if (use_fork_rules(8, 0))
      return m_light_wallet_fee_per_kb >> 10;
    return m_light_wallet_fee_per_kb;
  }
  if (use_fork_rules(4, -30))
    return get_dynamic_base_fee_estimate();
  return default_fee_per_kb;
}

std::uint64_t vivero2::get_base_fee(std::uint32_t priority)
{
  if (!use_fork_rules(15, -30))
    return get_base_fee() * get_fee_multiplier(priority, -1);

  const std::size_t level = priority <= 1 ? 0 : std::min<std::uint32_t>(priority - 1, 3);
  std::vector<std::uint64_t> fees;
  if (m_daemon_cache.get_dynamic_base_fee_estimate_2021_scaling(fee_grace_blocks, fees))
  {
    LOG_ERROR_CAT(WALLET_LOG_CATEGORY, "Failed to determine base fee, using default");
    return default_fee_per_byte;
  }
  if (fees.size() <= level)
  {
    LOG_ERROR_CAT(WALLET_LOG_CATEGORY, "Failed to determine base fee for priority " << level << ", using default");
    // The list is ordered lowest first: its last level is the best this daemon offers,
    // where the fixed default could undercut even priority 1.
    return fees.empty() ? default_fee_per_byte : fees.back();
  }
  return fees[level];
}

std::uint64_t vivero2::get_fee_quantization_mask()
{
  if (m_light_wallet_enabled)
    return 1;
  if (!use_fork_rules(8, 0))
    return 1;
  std::uint64_t mask = 1;
  if (m_daemon_cache.get_fee_quantization_mask(mask) || mask == 0)
    return 1;
  return mask;
}

std::uint64_t vivero2::estimate_fee(bool use_per_byte_fee, bool use_rct, int n_inputs, int mixin, int n_outputs,
                                    std::size_t extra_size, bool bulletproof, bool clsag, bool bulletproof_plus,
                                    bool use_view_tags, std::uint64_t base_fee, std::uint64_t fee_quantization_mask)
{
  if (use_per_byte_fee)
  {
    const std::uint64_t weight = estimate_tx_weight(use_rct, n_inputs, mixin, n_outputs, extra_size, bulletproof,
                                                    clsag, bulletproof_plus, use_view_tags);
    return (fee_quantization_mask + weight * base_fee - 1) / fee_quantization_mask * fee_quantization_mask;
  }
  const std::uint64_t size =
    use_rct ? estimate_rct_tx_size(n_inputs, mixin, n_outputs, extra_size, bulletproof, clsag, bulletproof_plus,
                                   use_view_tags)
            : pre_rct_size(n_inputs, mixin, n_outputs, extra_size, use_view_tags);
  return base_fee * ((size + 1023) / 1024);
}

std::pair<std::uint64_t, std::uint64_t> vivero2::estimate_tx_size_and_weight(bool use_rct, int n_inputs, int ring_size,
                                                                             int n_outputs, std::size_t extra_size)
{
  WALLET_THROW_IF(n_inputs <= 0, error::wallet_internal_error, "Invalid n_inputs");
  WALLET_THROW_IF(n_outputs < 0, error::wallet_internal_error, "Invalid n_outputs");
  WALLET_THROW_IF(ring_size < 0, error::wallet_internal_error, "Invalid ring size");
  if (ring_size == 0)
    ring_size = static_cast<int>(get_min_ring_size());
  const bool bulletproof = use_fork_rules(8, 0);
  const bool clsag = use_fork_rules(13, 0);
  const bool bulletproof_plus = use_fork_rules(15, 0);
  const bool use_view_tags = use_fork_rules(15, 0);
  if (n_outputs == 1)
    n_outputs = 2;
  if (!use_rct)
  {
    const std::uint64_t size = pre_rct_size(n_inputs, ring_size - 1, n_outputs, extra_size, use_view_tags);
    return {size, size};
  }
  const std::uint64_t size = estimate_rct_tx_size(n_inputs, ring_size - 1, n_outputs, extra_size, bulletproof, clsag,
                                                  bulletproof_plus, use_view_tags);
  const std::uint64_t weight = estimate_tx_weight(true, n_inputs, ring_size - 1, n_outputs, extra_size, bulletproof,
                                                  clsag, bulletproof_plus, use_view_tags);
  return {size, weight};
}

std::uint64_t vivero2::get_upper_transaction_weight_limit()
{
  if (m_tx_weight_limit_override)
    return m_tx_weight_limit_override;
  std::uint64_t full_reward_zone = zone_before_fork_2;
  if (use_fork_rules(5, 10))
    full_reward_zone = zone_from_fork_5;
  else if (use_fork_rules(2, 10))
    full_reward_zone = zone_from_fork_2;
  if (use_fork_rules(8, 10))
    return full_reward_zone / 2 - room_for_miner_tx;
  return full_reward_zone - room_for_miner_tx;
}

std::uint64_t vivero2::get_min_ring_size()
{
  if (use_fork_rules(15, 0))
    return 16;
  if (use_fork_rules(8, 10))
    return 11;
  if (use_fork_rules(7, 10))
    return 7;
  if (use_fork_rules(6, 10))
    return 5;
  if (use_fork_rules(2, 10))
    return 3;
  return 0;
}

std::uint64_t vivero2::get_max_ring_size()
{
  if (use_fork_rules(15, 0))
    return 16;
  if (use_fork_rules(8, 10))
    return 11;
  return 0;
}

std::uint64_t vivero2::adjust_mixin(std::uint64_t mixin)
{
  std::uint64_t ring_size = mixin + 1;
  const std::uint64_t min_ring_size = get_min_ring_size();
  if (ring_size < min_ring_size)
  {
    LOG_WARNING_CAT(WALLET_LOG_CATEGORY, "Requested ring size " << ring_size << " too low, using " << min_ring_size);
    ring_size = min_ring_size;
  }
  const std::uint64_t max_ring_size = get_max_ring_size();
  if (max_ring_size && ring_size > max_ring_size)
  {
    LOG_WARNING_CAT(WALLET_LOG_CATEGORY, "Requested ring size " << ring_size << " too high, using " << max_ring_size);
    ring_size = max_ring_size;
  }
  return ring_size - 1;
}

std::uint64_t vivero2::get_segregation_fork_height() const
{
  if (m_nettype == zazorededa::TESTNET || m_nettype == zazorededa::STAGENET)
    return no_segregation_fork_height;
  WALLET_THROW_IF(m_nettype != MAINNET, error::wallet_internal_error, "Invalid network type");
  return m_segregation_height ? m_segregation_height : no_segregation_fork_height;
}

std::vector<std::pair<std::uint64_t, std::uint64_t>>
vivero2::estimate_backlog(const std::vector<std::pair<double, double>>& fee_levels)
{
  for (const auto& fee_level : fee_levels)
  {
    WALLET_THROW_IF(fee_level.first == 0.0, error::wallet_internal_error, "Invalid 0 fee");
    WALLET_THROW_IF(fee_level.second == 0.0, error::wallet_internal_error, "Invalid 0 fee");
    WALLET_THROW_IF(fee_level.second < fee_level.first, error::wallet_internal_error, "Invalid fee level");
  }

  zazorededa::COMMAND_RPC_GET_TRANSACTION_POOL_BACKLOG::request req{};
  zazorededa::COMMAND_RPC_GET_TRANSACTION_POOL_BACKLOG::response res{};
  m_daemon_door.call(
    rpc_call{"get_txpool_backlog", "get_txpool_backlog"}, req, res,
    [&] { WALLET_THROW_IF(res.status != CORE_RPC_STATUS_OK, error::get_tx_pool_error); },
    [&] { return 0.2 * res.backlog.size(); });

  std::uint64_t block_weight_limit = 0;
  const boost::optional<std::string> result = m_daemon_cache.get_block_weight_limit(block_weight_limit);
  WALLET_THROW_IF(result, error::wallet_internal_error, "Invalid block weight limit from daemon");
  const std::uint64_t full_reward_zone = block_weight_limit / 2;
  WALLET_THROW_IF(full_reward_zone == 0, error::wallet_internal_error, "Invalid block weight limit from daemon");

  std::vector<std::pair<std::uint64_t, std::uint64_t>> blocks;
  blocks.reserve(fee_levels.size());
  for (const auto& fee_level : fee_levels)
  {
    const double lower_rate = fee_level.first;
    const double higher_rate = fee_level.second;
    std::uint64_t weight_at_lower = 0, weight_at_higher = 0;
    for (const auto& entry : res.backlog)
    {
      if (entry.weight == 0)
      {
        LOG_WARNING_CAT(WALLET_LOG_CATEGORY, "Got 0 weight tx from txpool, ignored");
        continue;
      }
      const double entry_rate = entry.fee / double(entry.weight);
      if (entry_rate >= lower_rate)
        weight_at_lower += entry.weight;
      if (entry_rate >= higher_rate)
        weight_at_higher += entry.weight;
    }
    const std::uint64_t blocks_at_lower = weight_at_lower / full_reward_zone;
    const std::uint64_t blocks_at_higher = weight_at_higher / full_reward_zone;
    LOG_DEBUG_CAT(WALLET_LOG_CATEGORY, "estimate_backlog: given a block weight of "
                                  << full_reward_zone << " you will need to wait " << blocks_at_higher << " when paying "
                                  << higher_rate << " picopellar per byte and " << blocks_at_lower << " when paying "
                                  << lower_rate << " picopellars per byte.");
    blocks.emplace_back(blocks_at_higher, blocks_at_lower);
  }
  return blocks;
}

std::vector<std::pair<std::uint64_t, std::uint64_t>>
vivero2::estimate_backlog(std::uint64_t min_tx_weight, std::uint64_t max_tx_weight,
                          const std::vector<std::uint64_t>& fees)
{
  WALLET_THROW_IF(min_tx_weight == 0, error::wallet_internal_error, "Invalid 0 fee");
  WALLET_THROW_IF(max_tx_weight == 0, error::wallet_internal_error, "Invalid 0 fee");
  for (const std::uint64_t fee : fees)
    WALLET_THROW_IF(fee == 0, error::wallet_internal_error, "Invalid 0 fee");
  const double per_max_weight = 1.0 / max_tx_weight, per_min_weight = 1.0 / min_tx_weight;
  std::vector<std::pair<double, double>> fee_levels;
  fee_levels.reserve(fees.size());
  for (const std::uint64_t fee : fees)
    fee_levels.emplace_back(fee * per_max_weight, fee * per_min_weight);
  return estimate_backlog(fee_levels);
}

std::uint32_t vivero2::adjust_priority(std::uint32_t priority)
{
  if (priority != 0)
    return priority;
  if (m_default_priority != 0 || !m_auto_low_priority)
    return 0;
  try
  {
    double fee_level = double(get_base_fee(1));
    if (!use_fork_rules(8, 0))
      fee_level *= per_kb_to_per_byte;
    const auto backlog = estimate_backlog({std::make_pair(fee_level, fee_level)});
    if (backlog.size() != 1)
    {
      LOG_ERROR_CAT(WALLET_LOG_CATEGORY, "Bad estimated backlog array size");
      return 0;
    }
    if (backlog.front().first > 0)
    {
      LOG_INFO_CAT(WALLET_LOG_CATEGORY, "We don't use the low priority because there's a backlog in the tx pool.");
      return 2;
    }

    std::uint64_t block_weight_limit = 0;
    if (m_daemon_cache.get_block_weight_limit(block_weight_limit))
      return 0;
    const std::uint64_t full_reward_zone = block_weight_limit / 2;
    // The limit is asked again and may have changed since the backlog check: a zone of 0
    // would divide by zero below.
    if (full_reward_zone == 0)
    {
      LOG_ERROR_CAT(WALLET_LOG_CATEGORY, "Invalid block weight limit from daemon");
      return 0;
    }

    const std::uint64_t height = m_blockchain.size();
    if (height < recent_blocks_examined)
    {
      LOG_ERROR_CAT(WALLET_LOG_CATEGORY, "The blockchain is too short");
      return 0;
    }

    zazorededa::COMMAND_RPC_GET_BLOCK_HEADERS_RANGE::request req{};
    zazorededa::COMMAND_RPC_GET_BLOCK_HEADERS_RANGE::response res{};
    req.start_height = height - recent_blocks_examined;
    req.end_height = height - 1;
    req.fill_pow_hash = false;
    m_daemon_door.call(
      rpc_call{"getblockheadersrange", "getblockheadersrange", "/getblockheadersrange"}, req, res,
      [&] {
        WALLET_THROW_AT_SITE_("getbh_res.status != CORE_RPC_STATUS_OK. THROW EXCEPTION: error::get_blocks_error",
                              error::get_blocks_error, get_rpc_status(res.status));
      },
      1);

    if (res.headers.size() != recent_blocks_examined)
    {
      LOG_ERROR_CAT(WALLET_LOG_CATEGORY, "Bad blockheaders size");
      return 0;
    }
    std::uint64_t block_weight_sum = 0;
    for (const auto& header : res.headers)
      block_weight_sum += header.block_weight;
    const std::uint64_t percent = 100 * block_weight_sum / (recent_blocks_examined * full_reward_zone);
    LOG_INFO_CAT(WALLET_LOG_CATEGORY, (boost::format("The last %d blocks fill roughly %d%% of the full reward zone.") %
                                recent_blocks_examined % percent)
                                 .str());
    if (percent <= not_full_percent)
    {
      LOG_INFO_CAT(WALLET_LOG_CATEGORY, "We'll use the low priority because probably it's safe to do so.");
      return 1;
    }
    LOG_INFO_CAT(WALLET_LOG_CATEGORY, "We don't use the low priority because recent blocks are quite full.");
    return 2;
  }
  catch (const std::exception& e)
  {
    LOG_ERROR_CAT(WALLET_LOG_CATEGORY, e.what());
  }
  return 0;
}
} // namespace tools
