// Difficulty of the next block and of alternative chains, with the cached window, and the
// recalculation of drifted cumulative difficulties.
#include <cstdio>
#include <stdexcept>

#include "orvik/debug_lock_sleep.h"
#include "crypto/hash.h"
#include "orvik/log.h"
#include "zazorededa_core/blockchain/blockchain.h"
#include "zazorededa_core/blockchain/blockchain_internal.h"

#define CHAIN_CAT "blockchain"

namespace zazorededa {

namespace {

// More than the standard formula's 720 blocks: it drops from what it is given.
constexpr std::uint64_t DIFFICULTY_WINDOW_BLOCKS = 735;
constexpr std::uint64_t ALT_DIFFICULTY_TARGET = 60;

} // namespace

difficulty_type Blockchain::difficulty_from_window(std::uint64_t height, std::vector<std::uint64_t> timestamps,
                                                   std::vector<difficulty_type> difficulties) const
{
  const std::uint64_t target = get_difficulty_target();
  if (tvrl_fast_difficulty_active(height))
    return next_difficulty_fast_experimental(std::move(timestamps), std::move(difficulties), target);
  return next_difficulty(std::move(timestamps), std::move(difficulties), target);
}

void Blockchain::fill_difficulty_window(std::uint64_t chain_height, std::vector<std::uint64_t>& timestamps,
                                        std::vector<difficulty_type>& difficulties)
{
  if (m_difficulty_window_reset)
    m_difficulty_window_height = 0;

  if (m_difficulty_window_height != 0 && chain_height - m_difficulty_window_height == 1 &&
      m_difficulty_window_timestamps.size() >= DIFFICULTY_WINDOW_BLOCKS)
  {
    const std::uint64_t index = chain_height - 1;
    // Both reads first: a failed read leaves the window as it was, and a window that
    // cannot be extended is rebuilt next time.
    std::uint64_t ts;
    difficulty_type cd;
    try
    {
      ts = m_db->get_block_timestamp(index);
      cd = m_db->get_block_cumulative_difficulty(index);
    }
    catch (...)
    {
      m_difficulty_window_height = 0;
      throw;
    }
    m_difficulty_window_timestamps.push_back(ts);
    m_difficulty_window_cumulative_difficulties.push_back(cd);
    while (m_difficulty_window_timestamps.size() > DIFFICULTY_WINDOW_BLOCKS)
      m_difficulty_window_timestamps.erase(m_difficulty_window_timestamps.begin());
    while (m_difficulty_window_cumulative_difficulties.size() > DIFFICULTY_WINDOW_BLOCKS)
      m_difficulty_window_cumulative_difficulties.erase(m_difficulty_window_cumulative_difficulties.begin());
    m_difficulty_window_height = chain_height;
    timestamps = m_difficulty_window_timestamps;
    difficulties = m_difficulty_window_cumulative_difficulties;
    return;
  }

  std::uint64_t start = chain_height - std::min(chain_height, DIFFICULTY_WINDOW_BLOCKS);
  if (start == 0)
    start = 1;
  timestamps.clear();
  difficulties.clear();
  if (chain_height > start)
  {
    timestamps.reserve(chain_height - start);
    difficulties.reserve(chain_height - start);
  }
  for (std::uint64_t h = start; h < chain_height; ++h)
  {
    timestamps.push_back(m_db->get_block_timestamp(h));
    difficulties.push_back(m_db->get_block_cumulative_difficulty(h));
  }
  m_difficulty_window_height = chain_height;
  m_difficulty_window_timestamps = timestamps;
  m_difficulty_window_cumulative_difficulties = difficulties;
}

// The fixed difficulty, or the one kept for the current top; takes no chain lock.
bool Blockchain::known_next_difficulty(difficulty_type& diff) const
{
  if (m_fixed_difficulty != 0)
  {
    diff = m_db->height() != 0 ? m_fixed_difficulty : difficulty_type(1);
    return true;
  }

  LOG_TRACE_CAT(CHAIN_CAT, "Blockchain::get_difficulty_for_next_block");

  const crypto::hash top = get_tail_id();
  tools::checked_lock_guard<std::recursive_mutex> diff_lock(m_next_difficulty_lock);
  if (top != m_next_difficulty_top_hash)
    return false;
  diff = m_next_difficulty;
  return true;
}

difficulty_type Blockchain::compute_next_difficulty()
{
  std::uint64_t top_height = 0;
  const crypto::hash top = get_tail_id_locked(top_height);
  // An empty store answers the largest height, so this is 0 there.
  const std::uint64_t chain_height = top_height + 1;

  std::vector<std::uint64_t> timestamps;
  std::vector<difficulty_type> difficulties;
  fill_difficulty_window(chain_height, timestamps, difficulties);
  const difficulty_type diff = difficulty_from_window(chain_height, std::move(timestamps), std::move(difficulties));

  blockchain_detail::sleep_for_test_lock_delay();
  tools::checked_lock_guard<std::recursive_mutex> diff_lock(m_next_difficulty_lock);
  m_next_difficulty_top_hash = top;
  m_next_difficulty = diff;
  return diff;
}

difficulty_type Blockchain::get_difficulty_for_next_block()
{
  difficulty_type known = 0;
  if (known_next_difficulty(known))
    return known;
  tools::checked_lock_guard<std::recursive_mutex> chain_lock(m_blockchain_lock);
  return compute_next_difficulty();
}

difficulty_type Blockchain::get_difficulty_for_next_block_locked()
{
  difficulty_type known = 0;
  if (known_next_difficulty(known))
    return known;
  return compute_next_difficulty();
}

difficulty_type Blockchain::get_next_difficulty_for_alternative_chain(const std::list<block_extended_info>& alt_chain,
                                                                      block_extended_info& bei) const
{
  tools::checked_lock_guard<std::recursive_mutex> chain_lock(m_blockchain_lock);
  return get_next_difficulty_for_alternative_chain_locked(alt_chain, bei);
}

difficulty_type Blockchain::get_next_difficulty_for_alternative_chain_locked(
  const std::list<block_extended_info>& alt_chain, block_extended_info& bei) const
{
  if (m_fixed_difficulty != 0)
    return m_db->height() != 0 ? m_fixed_difficulty : difficulty_type(1);

  LOG_TRACE_CAT(CHAIN_CAT, "Blockchain::get_next_difficulty_for_alternative_chain");

  std::vector<std::uint64_t> timestamps;
  std::vector<difficulty_type> difficulties;
  const std::uint64_t s = alt_chain.size();
  if (s >= DIFFICULTY_WINDOW_BLOCKS)
  {
    timestamps.reserve(DIFFICULTY_WINDOW_BLOCKS);
    difficulties.reserve(DIFFICULTY_WINDOW_BLOCKS);
    auto it = alt_chain.end();
    std::advance(it, -std::ptrdiff_t(DIFFICULTY_WINDOW_BLOCKS));
    for (; it != alt_chain.end(); ++it)
    {
      timestamps.push_back(it->blk.timestamp);
      difficulties.push_back(it->cumulative_difficulty);
    }
  }
  else
  {
    const std::uint64_t stop = alt_chain.empty() ? bei.height : alt_chain.front().height;
    std::uint64_t start;
    if (DIFFICULTY_WINDOW_BLOCKS - s > stop)
      start = 1;
    else
    {
      start = stop + s - DIFFICULTY_WINDOW_BLOCKS;
      if (start == 0)
        start = 1;
    }
    if (stop > start)
    {
      timestamps.reserve(stop - start + s);
      difficulties.reserve(stop - start + s);
    }
    for (std::uint64_t h = start; h < stop; ++h)
    {
      timestamps.push_back(m_db->get_block_timestamp(h));
      difficulties.push_back(m_db->get_block_cumulative_difficulty(h));
    }
    if (s + timestamps.size() > DIFFICULTY_WINDOW_BLOCKS)
    {
      LOG_ERROR_CAT(CHAIN_CAT, "Internal error, alt_chain.size()[" << s << "] + vtimestampsec.size()["
                                 << timestamps.size() << "] NOT <= DIFFICULTY_WINDOW[]" << DIFFICULTY_WINDOW_BLOCKS);
      return 0;
    }
    for (const block_extended_info& entry : alt_chain)
    {
      timestamps.push_back(entry.blk.timestamp);
      difficulties.push_back(entry.cumulative_difficulty);
    }
  }

  if (tvrl_fast_difficulty_active(bei.height))
    return next_difficulty_fast_experimental(std::move(timestamps), std::move(difficulties), ALT_DIFFICULTY_TARGET);
  return next_difficulty(std::move(timestamps), std::move(difficulties), ALT_DIFFICULTY_TARGET);
}

difficulty_type Blockchain::block_difficulty(std::uint64_t i) const
{
  LOG_TRACE_CAT(CHAIN_CAT, "Blockchain::block_difficulty");
  try
  {
    return m_db->get_block_difficulty(i);
  }
  catch (const BLOCK_DNE&)
  {
    LOG_ERROR_CAT(CHAIN_CAT, "Attempted to get block difficulty for height above blockchain height");
  }
  return 0;
}

std::pair<bool, std::uint64_t> Blockchain::check_difficulty_checkpoints() const
{
  std::uint64_t last = 0;
  for (const auto& point : m_checkpoints.get_difficulty_points())
  {
    if (point.first >= m_db->height())
      break;
    if (m_db->get_block_cumulative_difficulty(point.first) != point.second)
      return {false, last};
    last = point.first;
  }
  return {true, last};
}

std::size_t Blockchain::recalculate_difficulties(boost::optional<std::uint64_t> start_height_opt)
{
  tools::checked_lock_guard<std::recursive_mutex> chain_lock(m_blockchain_lock);
  return recalculate_difficulties_locked(start_height_opt);
}

std::size_t Blockchain::recalculate_difficulties_locked(boost::optional<std::uint64_t> start_height_opt)
{
  if (m_fixed_difficulty != 0)
    return 0;

  LOG_TRACE_CAT(CHAIN_CAT, "Blockchain::recalculate_difficulties");

  const std::uint64_t start = start_height_opt ? *start_height_opt : check_difficulty_checkpoints().second;
  const std::uint64_t top = m_db->height() - 1;
  LOG_INFO_CAT("global", "Recalculating difficulties from height " << start << " to height " << top);

  std::vector<std::uint64_t> timestamps;
  std::vector<difficulty_type> difficulties;
  timestamps.reserve(DIFFICULTY_WINDOW_BLOCKS + 1);
  difficulties.reserve(DIFFICULTY_WINDOW_BLOCKS + 1);
  difficulty_type last;
  if (start >= 2)
  {
    for (std::uint64_t h = start - 1; h > 0 && timestamps.size() < DIFFICULTY_WINDOW_BLOCKS; --h)
    {
      timestamps.insert(timestamps.begin(), m_db->get_block_timestamp(h));
      difficulties.insert(difficulties.begin(), m_db->get_block_cumulative_difficulty(h));
    }
    last = difficulties.back();
  }
  else
  {
    // Below height 1 the cumulative difficulty is taken to be 1, below height 0 it is 0.
    last = start;
  }

  std::uint64_t drift_start = 0;
  bool drifted = false;
  std::vector<difficulty_type> recomputed;
  for (std::uint64_t h = start; h <= top && start <= top; ++h)
  {
    const difficulty_type d = difficulty_from_window(h, timestamps, difficulties);
    const difficulty_type c = d + last;
    if (c < last)
    {
      LOG_ERROR_CAT(CHAIN_CAT, "Difficulty overflow!");
      throw std::runtime_error("Difficulty overflow!");
    }
    if (!drifted)
    {
      const difficulty_type stored = m_db->get_block_cumulative_difficulty(h);
      if (stored != c)
      {
        drifted = true;
        drift_start = h;
        recomputed.reserve(top - h + 1);
        LOG_ERROR_CAT(CHAIN_CAT, "Difficulty drift found at height:" << h << ", hash:"
                                   << m_db->get_block_hash_from_height(h)
                                   << ", existing:" << blockchain_detail::decimal_text(stored) << ", recalculated:" << blockchain_detail::decimal_text(c));
      }
    }
    if (drifted)
    {
      recomputed.push_back(c);
      if (h % 100000 == 0)
      {
        const std::uint64_t done = 100 * (h - drift_start);
        const float pct = float(done) / float(top - drift_start);
        char line[128];
        std::snprintf(line, sizeof(line), "%llu / %llu (%.1f%%)", (unsigned long long)h, (unsigned long long)top,
                      double(pct));
        LOG_ERROR_CAT(CHAIN_CAT, line);
      }
    }
    if (h > 0)
    {
      timestamps.push_back(m_db->get_block_timestamp(h));
      difficulties.push_back(c);
    }
    if (timestamps.size() > DIFFICULTY_WINDOW_BLOCKS)
    {
      if (timestamps.size() != DIFFICULTY_WINDOW_BLOCKS + 1)
      {
        const std::string msg = "Wrong timestamps size: " + std::to_string(timestamps.size());
        LOG_ERROR_CAT(CHAIN_CAT, msg);
        throw std::runtime_error(msg);
      }
      timestamps.erase(timestamps.begin());
      difficulties.erase(difficulties.begin());
    }
    last = c;
  }

  if (drifted)
  {
    LOG_ERROR_CAT(CHAIN_CAT, "Writing to the DB...");
    try
    {
      m_db->correct_block_cumulative_difficulties(drift_start, recomputed);
    }
    catch (const std::exception& e)
    {
      LOG_ERROR_CAT(CHAIN_CAT, "Error correcting cumulative difficulties from height " << drift_start
                                 << ", what = " << e.what());
    }
    LOG_ERROR_CAT(CHAIN_CAT, "Corrected difficulties for " << recomputed.size() << " blocks");
    m_difficulty_window_height = 0;
    m_next_difficulty_top_hash = crypto::hash{};
  }
  return recomputed.size();
}

} // namespace zazorededa
