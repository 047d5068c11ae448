// Block weight limits: the short- and long-term medians, the long-term weight of a new
// block and the rolling-median cache that keeps the long-term median cheap.
#include <algorithm>
#include <stdexcept>

#include "common/median.h"
#include "common/scope_timing.h"
#include "orvik/log.h"
#include "zazorededa_basic/zazorededa_basic_impl.h"
#include "zazorededa_core/blockchain/blockchain.h"

#define CHAIN_CAT "blockchain"
#define PERF_CAT "perf.blockchain"

namespace zazorededa {

namespace {

constexpr std::uint64_t SHORT_TERM_WINDOW = 100;
constexpr std::uint64_t LONG_TERM_FLOOR = 300000;
constexpr std::uint64_t LONG_TERM_GROWTH_CAP = 50;


} // namespace

std::uint64_t Blockchain::get_current_cumulative_block_weight_limit() const
{
  LOG_TRACE_CAT(CHAIN_CAT, "Blockchain::get_current_cumulative_block_weight_limit");
  return m_block_weight_limit;
}

std::uint64_t Blockchain::get_current_cumulative_block_weight_median() const
{
  LOG_TRACE_CAT(CHAIN_CAT, "Blockchain::get_current_cumulative_block_weight_median");
  return m_block_weight_median;
}

void Blockchain::get_last_n_blocks_weights(std::vector<std::uint64_t>& weights, std::size_t count) const
{
  tools::checked_lock_guard<std::recursive_mutex> chain_lock(m_blockchain_lock);
  get_last_n_blocks_weights_locked(weights, count);
}

void Blockchain::get_last_n_blocks_weights_locked(std::vector<std::uint64_t>& weights, std::size_t count) const
{
  LOG_TRACE_CAT(CHAIN_CAT, "Blockchain::get_last_n_blocks_weights");
  const std::uint64_t h = m_db->height();
  if (h == 0)
    return;
  const std::uint64_t n = std::min<std::uint64_t>(h, count);
  weights = m_db->get_block_weights(h - n, n);
}

bool Blockchain::has_block_weights(std::uint64_t height, std::uint64_t nblocks) const
{
  if (nblocks == 0)
  {
    LOG_ERROR_CAT(CHAIN_CAT, "nblocks is 0");
    return false;
  }
  const std::uint64_t last = height + nblocks - 1;
  if (last < height || last >= m_blocks_hash_check.size())
    return false;
  for (std::uint64_t h = height; h <= last; ++h)
    if (m_blocks_hash_check[h].second == 0)
      return false;
  return true;
}

std::uint64_t Blockchain::get_long_term_block_weight_median(std::uint64_t start_height, std::size_t count) const
{
  tools::checked_lock_guard<std::recursive_mutex> chain_lock(m_blockchain_lock);
  tools::LoggingPerformanceTimer timer("get_long_term_block_weights", PERF_CAT, 1000000, orvik::log::level_debug);

  if (count == 0)
  {
    LOG_ERROR_CAT(CHAIN_CAT, "count == 0");
    throw std::runtime_error("count == 0");
  }

  const std::uint64_t h = m_db->height();
  const std::uint64_t tip = start_height + count - 1;
  crypto::hash tip_hash{};
  if (tip < h && count == m_long_term_weights.size())
  {
    tip_hash = m_db->get_block_hash_from_height(tip);
    if (tip_hash == m_long_term_cache_tip)
    {
      LOG_TRACE_CAT(CHAIN_CAT, "requesting " << count << " from " << start_height << ", cached");
      return m_long_term_weights.median();
    }
  }

  // The window moved up by one block: one read and one insertion.
  if (tip > 0 && count == m_long_term_weights.size() && tip < h &&
      m_db->get_block_hash_from_height(tip - 1) == m_long_term_cache_tip)
  {
    LOG_TRACE_CAT(CHAIN_CAT, "requesting " << count << " from " << start_height << ", incremental");
    m_long_term_cache_tip = tip_hash;
    m_long_term_weights.insert(m_db->get_block_long_term_weight(tip));
    return m_long_term_weights.median();
  }

  LOG_TRACE_CAT(CHAIN_CAT, "requesting " << count << " from " << start_height << ", uncached");
  const std::vector<std::uint64_t> weights = m_db->get_long_term_block_weights(start_height, count);
  m_long_term_cache_tip = tip_hash;
  m_long_term_weights.clear();
  for (std::uint64_t w : weights)
    m_long_term_weights.insert(w);
  return m_long_term_weights.median();
}

std::uint64_t Blockchain::get_next_long_term_block_weight(std::uint64_t block_weight) const
{
  tools::LoggingPerformanceTimer timer("get_next_long_term_block_weight", PERF_CAT, 1000000, orvik::log::level_debug);
  const std::uint8_t version = m_hardfork->get_current_version();
  if (version < 10)
    return block_weight;

  const std::uint64_t h = m_db->height();
  const std::uint64_t n = std::min(m_long_term_window, h);
  const std::uint64_t median = get_long_term_block_weight_median(h - n, std::size_t(n));
  const std::uint64_t e = std::max(LONG_TERM_FLOOR, median);
  if (version >= 15)
    return std::min(std::max(block_weight, (e * 10) / 17), e + (e * 7) / 10);
  return std::min(block_weight, e + (e * 2) / 5);
}

bool Blockchain::update_next_cumulative_weight_limit(std::uint64_t* long_term_effective_median_block_weight)
{
  tools::LoggingPerformanceTimer timer("update_next_cumulative_weight_limit", PERF_CAT, 1000000,
                                       orvik::log::level_debug);
  LOG_TRACE_CAT(CHAIN_CAT, "Blockchain::update_next_cumulative_weight_limit");

  const std::uint64_t h = m_db->height();
  const std::uint8_t version = m_hardfork->get_current_version();
  const std::uint64_t floor_weight = get_min_block_weight(version);

  std::uint64_t median = 0;
  std::vector<std::uint64_t> weights;
  if (version < 10)
  {
    get_last_n_blocks_weights(weights, SHORT_TERM_WINDOW);
    median = orvik::misc_utils::median(weights);
  }
  else
  {
    const std::uint64_t n = std::min(m_long_term_window, h);
    const std::uint64_t long_term = get_long_term_block_weight_median(h - n, std::size_t(n));
    m_long_term_median_weight = std::max(LONG_TERM_FLOOR, long_term);
    const std::uint64_t e = m_long_term_median_weight;
    get_last_n_blocks_weights(weights, SHORT_TERM_WINDOW);
    const std::uint64_t short_term = orvik::misc_utils::median(weights);
    if (version >= 15)
      median = std::min(std::max(e, short_term), LONG_TERM_GROWTH_CAP * e);
    else
      median = std::min(std::max(LONG_TERM_FLOOR, short_term), LONG_TERM_GROWTH_CAP * e);
  }

  m_block_weight_median = median;
  if (floor_weight >= median)
    m_block_weight_median = floor_weight;
  m_block_weight_limit = m_block_weight_median * 2;

  if (long_term_effective_median_block_weight)
    *long_term_effective_median_block_weight = m_long_term_median_weight;

  if (!m_db->is_read_only())
    m_db->add_max_block_size(m_block_weight_limit);
  return true;
}

} // namespace zazorededa
