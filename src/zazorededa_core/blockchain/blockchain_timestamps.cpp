// Timestamp rules of a new block and the network-adjusted time. No rule here depends on
// the fork version.
#include "common/median.h"
#include "crypto/hash.h"
#include "orvik/log.h"
#include "zazorededa_basic/zazorededa_format_utils.h"
#include "zazorededa_core/blockchain/blockchain.h"

#define CHAIN_CAT "blockchain"

namespace zazorededa {

namespace {

constexpr std::uint64_t TIMESTAMP_WINDOW = 60;
constexpr std::uint64_t FUTURE_TIME_LIMIT = 7200;
constexpr std::uint64_t MEDIAN_PROJECTION = 1830;
constexpr std::uint64_t BLOCK_TIME_PROJECTION = 60;

} // namespace

bool Blockchain::check_block_timestamp(std::vector<std::uint64_t>& timestamps, const block& b,
                                       std::uint64_t& median_ts) const
{
  LOG_TRACE_CAT(CHAIN_CAT, "Blockchain::check_block_timestamp");
  median_ts = orvik::misc_utils::median(timestamps);
  if (b.timestamp >= median_ts)
    return true;
  LOG_ERROR_CAT("verify", "Timestamp of block with id: " << get_block_hash(b) << ", " << b.timestamp
                            << ", less than median of last " << TIMESTAMP_WINDOW << " blocks, " << median_ts);
  return false;
}

bool Blockchain::check_block_timestamp(const block& b, std::uint64_t& median_ts) const
{
  LOG_TRACE_CAT(CHAIN_CAT, "Blockchain::check_block_timestamp");
  if (b.timestamp > wall_seconds() + FUTURE_TIME_LIMIT)
  {
    LOG_ERROR_CAT("verify", "Timestamp of block with id: " << get_block_hash(b) << ", " << b.timestamp
                              << ", bigger than local time + 2 hours");
    return false;
  }
  const std::uint64_t h = m_db->height();
  if (h < TIMESTAMP_WINDOW)
    return true;
  std::vector<std::uint64_t> timestamps;
  timestamps.reserve(TIMESTAMP_WINDOW);
  for (std::uint64_t i = h - TIMESTAMP_WINDOW; i < h; ++i)
    timestamps.push_back(m_db->get_block_timestamp(i));
  return check_block_timestamp(timestamps, b, median_ts);
}

bool Blockchain::complete_timestamps_vector(std::uint64_t start_height, std::vector<std::uint64_t>& timestamps) const
{
  tools::checked_lock_guard<std::recursive_mutex> chain_lock(m_blockchain_lock);
  return complete_timestamps_vector_locked(start_height, timestamps);
}

bool Blockchain::complete_timestamps_vector_locked(std::uint64_t start_height, std::vector<std::uint64_t>& timestamps) const
{
  LOG_TRACE_CAT(CHAIN_CAT, "Blockchain::complete_timestamps_vector");
  if (timestamps.size() >= TIMESTAMP_WINDOW)
    return true;

  const std::uint64_t store_height = m_db->height();
  if (start_height >= store_height)
  {
    LOG_ERROR_CAT(CHAIN_CAT, "internal error: passed start_height not < "
                               << " m_db->height() -- " << start_height << " >= " << store_height);
    return false;
  }
  const std::uint64_t need = TIMESTAMP_WINDOW - timestamps.size();
  const std::uint64_t stop = start_height > need ? start_height - need : 0;
  timestamps.reserve(timestamps.size() + start_height - stop);
  // The genesis block (height 0) is never taken.
  for (std::uint64_t h = start_height; h > stop; --h)
    timestamps.push_back(m_db->get_block_timestamp(h));
  return true;
}

std::uint64_t Blockchain::get_adjusted_time(std::uint64_t height) const
{
  LOG_TRACE_CAT(CHAIN_CAT, "Blockchain::get_adjusted_time");
  if (height < TIMESTAMP_WINDOW)
    return wall_seconds();
  std::vector<std::uint64_t> timestamps;
  timestamps.reserve(TIMESTAMP_WINDOW);
  for (std::uint64_t i = height - TIMESTAMP_WINDOW; i < height; ++i)
    timestamps.push_back(m_db->get_block_timestamp(i));
  const std::uint64_t med = orvik::misc_utils::median(timestamps);
  const std::uint64_t by_median = med + MEDIAN_PROJECTION;
  const std::uint64_t by_newest = timestamps.back() + BLOCK_TIME_PROJECTION;
  return std::min(by_median, by_newest);
}

} // namespace zazorededa
