#include "blockchain_db/hardfork.h"

#include <limits>
#include <stdexcept>

#include "blockchain_db/blockchain_db.h"
#include "orvik/log.h"

namespace zazorededa {

namespace {
// A block votes with its minor version; 0 counts as 1.
std::uint8_t vote_of(const block& b) { return b.minor_version ? b.minor_version : 1; }

// Ends a read transaction on every way out when this scope began it.
struct read_scope
{
  BlockchainDB& db;
  bool started;
  explicit read_scope(BlockchainDB& d) : db(d), started(d.block_rtxn_start()) {}
  ~read_scope()
  {
    if (started)
      db.block_rtxn_stop();
  }
};
} // namespace

HardFork::HardFork(BlockchainDB& db, std::uint8_t base_version, std::uint64_t base_version_till_height,
                   std::int64_t forked_delay, std::int64_t update_delay, std::uint64_t window_size,
                   std::uint8_t default_threshold_percent)
    : m_db(db), forked_delay(forked_delay), update_delay(update_delay), window_size(window_size),
      default_threshold_percent(default_threshold_percent), base_version(base_version),
      base_version_till_height(base_version_till_height), m_clock(tools::get_system_chain_clock())
{
  if (window_size == 0)
    throw std::runtime_error("window_size needs to be strictly positive");
  if (default_threshold_percent > 100)
    throw std::runtime_error("default_threshold_percent needs to be between 0 and 100");
}

void HardFork::set_clock(std::shared_ptr<tools::chain_clock> clock)
{
  std::lock_guard<std::recursive_mutex> l(state_lock);
  m_clock = std::move(clock);
}

bool HardFork::add_fork(std::uint8_t version, std::uint64_t height, std::uint8_t threshold, std::int64_t time)
{
  std::lock_guard<std::recursive_mutex> l(state_lock);
  if (version == 0 || threshold > 100)
    return false;
  if (!forks.empty())
  {
    const hardfork_t& last = forks.back();
    if (version <= last.version || height <= last.height || time <= std::int64_t(last.time))
      return false;
  }
  forks.push_back(hardfork_t{version, height, threshold, static_cast<std::time_t>(time)});
  return true;
}

bool HardFork::add_fork(std::uint8_t version, std::uint64_t height, std::int64_t time)
{
  return add_fork(version, height, default_threshold_percent, time);
}

std::uint8_t HardFork::get_effective_version(std::uint8_t vote) const
{
  if (!forks.empty() && vote > forks.back().version)
    return forks.back().version;
  return vote;
}

bool HardFork::do_check(std::uint8_t block_version, std::uint8_t vote) const
{
  const std::uint8_t v = forks[active_fork_index].version;
  return block_version == v && vote >= v;
}

bool HardFork::check(const block& b) const
{
  std::lock_guard<std::recursive_mutex> l(state_lock);
  return do_check(b.major_version, vote_of(b));
}

bool HardFork::do_check_for_height(std::uint8_t block_version, std::uint8_t vote, std::uint64_t height) const
{
  const int n = get_voted_fork_index(height);
  const std::uint8_t v = forks[n].version;
  return block_version == v && vote >= v;
}

bool HardFork::check_for_height(const block& b, std::uint64_t height) const
{
  std::lock_guard<std::recursive_mutex> l(state_lock);
  return do_check_for_height(b.major_version, vote_of(b), height);
}

int HardFork::get_voted_fork_index(std::uint64_t height) const
{
  std::lock_guard<std::recursive_mutex> l(state_lock);
  std::uint32_t accumulated = 0;
  for (int n = int(forks.size()) - 1; n >= 0; --n)
  {
    accumulated += vote_counts[forks[n].version];
    const std::uint32_t needed = std::uint32_t((window_size * forks[n].threshold + 99) / 100);
    if (forks[n].height <= height && accumulated >= needed)
      return n;
  }
  return int(active_fork_index);
}

bool HardFork::add(std::uint8_t block_version, std::uint8_t vote, std::uint64_t height)
{
  std::lock_guard<std::recursive_mutex> l(state_lock);
  if (!do_check(block_version, vote))
    return false;
  m_db.set_hard_fork_version(height, forks[active_fork_index].version);
  const std::uint8_t v = get_effective_version(vote);
  while (vote_window.size() >= window_size)
  {
    --vote_counts[vote_window.front()];
    vote_window.pop_front();
  }
  vote_window.push_back(v);
  ++vote_counts[v];
  const std::uint32_t voted = std::uint32_t(get_voted_fork_index(height + 1)) & 0xff;
  if (voted > active_fork_index)
    active_fork_index = voted;
  return true;
}

bool HardFork::add(const block& b, std::uint64_t height)
{
  return add(b.major_version, vote_of(b), height);
}

void HardFork::rebuild_from_store()
{
  vote_window.clear();
  for (auto& c : vote_counts)
    c = 0;
  active_fork_index = 0;
  const std::uint64_t h = m_db.height();
  rescan_from_chain_height(h > window_size ? h - window_size + 1 : 1);
}

void HardFork::init()
{
  std::lock_guard<std::recursive_mutex> l(state_lock);
  if (forks.empty())
    forks.push_back(hardfork_t{base_version, 0, 0, 0});
  rebuild_from_store();
  LOG_DEBUG_CAT("hardfork", "init done");
}

bool HardFork::rescan_from_block_height(std::uint64_t height)
{
  std::lock_guard<std::recursive_mutex> l(state_lock);
  read_scope rtxn(m_db);
  if (height >= m_db.height())
    return false;
  vote_window.clear();
  for (auto& c : vote_counts)
    c = 0;
  for (std::uint64_t h = height; h < m_db.height(); ++h)
  {
    const block b = m_db.get_block_from_height(h);
    const std::uint8_t v = get_effective_version(vote_of(b));
    ++vote_counts[v];
    vote_window.push_back(v);
  }
  const std::uint8_t top_version = m_db.get_hard_fork_version(m_db.height() - 1);
  std::size_t n = 0;
  while (n + 1 < forks.size() && forks[n].version != top_version)
    ++n;
  active_fork_index = std::uint32_t(n);
  const std::uint32_t voted = std::uint32_t(get_voted_fork_index(m_db.height())) & 0xff;
  if (voted > active_fork_index)
    active_fork_index = voted;
  return true;
}

bool HardFork::rescan_from_chain_height(std::uint64_t height)
{
  std::lock_guard<std::recursive_mutex> l(state_lock);
  if (height == 0)
    return false;
  return rescan_from_block_height(height - 1);
}

bool HardFork::reorganize_from_block_height(std::uint64_t height)
{
  std::lock_guard<std::recursive_mutex> l(state_lock);
  if (height >= m_db.height())
    return false;
  const bool started = m_db.batch_start(0, 0);
  try
  {
    vote_window.clear();
    for (auto& c : vote_counts)
      c = 0;
    const std::uint64_t window_start = height < window_size - 1 ? 0 : height - (window_size - 1);
    const std::uint8_t v = height == 0 ? base_version : m_db.get_hard_fork_version(height);
    while (active_fork_index > 0 && forks[active_fork_index].version > v)
      --active_fork_index;
    for (std::uint64_t h = window_start; h <= height; ++h)
    {
      const block b = m_db.get_block_from_height(h);
      const std::uint8_t ev = get_effective_version(vote_of(b));
      ++vote_counts[ev];
      vote_window.push_back(ev);
    }
    const std::uint32_t voted = std::uint32_t(get_voted_fork_index(height + 1)) & 0xff;
    if (voted > active_fork_index)
      active_fork_index = voted;
    const std::uint64_t chain_height = m_db.height();
    for (std::uint64_t h = height + 1; h < chain_height; ++h)
      add(m_db.get_block_from_height(h), h);
  }
  catch (...)
  {
    if (started)
    {
      try { m_db.batch_abort(); }
      catch (...) {}
    }
    throw;
  }
  if (started)
    m_db.batch_stop();
  return true;
}

bool HardFork::reorganize_from_chain_height(std::uint64_t height)
{
  std::lock_guard<std::recursive_mutex> l(state_lock);
  if (height == 0)
    return false;
  return reorganize_from_block_height(height - 1);
}

void HardFork::on_block_popped(std::uint64_t nblocks)
{
  if (nblocks == 0)
  {
    LOG_ERROR_CAT("hardfork", "nblocks must be greater than 0");
    throw std::runtime_error("nblocks must be greater than 0");
  }
  std::lock_guard<std::recursive_mutex> l(state_lock);
  // Refilled from the blocks still stored, as at start-up: the window then holds votes,
  // and the fork in force follows them, whatever was popped.
  rebuild_from_store();
}

hard_fork_state HardFork::get_state(std::int64_t t) const
{
  std::lock_guard<std::recursive_mutex> l(state_lock);
  if (forks.size() < 2)
    return ready;
  const std::int64_t last = std::int64_t(forks.back().time);
  if (t >= last + forked_delay)
    return fork_overdue;
  if (t >= last + update_delay)
    return update_due;
  return ready;
}

hard_fork_state HardFork::get_state() const
{
  std::lock_guard<std::recursive_mutex> l(state_lock);
  return get_state(std::int64_t(m_clock->wall_seconds()));
}

std::uint8_t HardFork::get(std::uint64_t height) const
{
  std::lock_guard<std::recursive_mutex> l(state_lock);
  const std::uint64_t h = m_db.height();
  if (height > h)
    return 255;
  if (height == h)
    return forks[active_fork_index].version;
  return m_db.get_hard_fork_version(height);
}

std::uint8_t HardFork::get_ideal_version() const
{
  std::lock_guard<std::recursive_mutex> l(state_lock);
  return forks.back().version;
}

std::uint8_t HardFork::get_ideal_version(std::uint64_t height) const
{
  std::lock_guard<std::recursive_mutex> l(state_lock);
  for (std::size_t n = forks.size(); n-- > 1;)
    if (forks[n].height <= height)
      return forks[n].version;
  return base_version;
}

std::uint8_t HardFork::get_next_version() const
{
  std::lock_guard<std::recursive_mutex> l(state_lock);
  const std::uint64_t h = m_db.height();
  for (std::size_t n = forks.size(); n-- > 0;)
  {
    if (forks[n].height <= h)
      return n + 1 == forks.size() ? forks[n].version : forks[n + 1].version;
  }
  return base_version;
}

std::uint8_t HardFork::get_current_version() const
{
  std::lock_guard<std::recursive_mutex> l(state_lock);
  return forks[active_fork_index].version;
}

std::uint64_t HardFork::get_earliest_ideal_height_for_version(std::uint8_t version) const
{
  std::uint64_t height = std::numeric_limits<std::uint64_t>::max();
  for (std::size_t n = forks.size(); n-- > 0;)
  {
    if (forks[n].version < version)
      break;
    height = forks[n].height;
  }
  return height;
}

bool HardFork::get_voting_info(std::uint8_t version, std::uint32_t& window, std::uint32_t& votes,
                               std::uint32_t& threshold, std::uint64_t& earliest_height, std::uint8_t& voting) const
{
  std::lock_guard<std::recursive_mutex> l(state_lock);
  const std::uint8_t current = forks[active_fork_index].version;
  window = std::uint32_t(vote_window.size());
  votes = 0;
  for (unsigned v = version; v < 256; ++v)
    votes += vote_counts[v];
  threshold = std::uint32_t((std::uint64_t(window) * forks[active_fork_index].threshold + 99) / 100);
  earliest_height = get_earliest_ideal_height_for_version(version);
  voting = forks.back().version;
  return current >= version;
}

std::uint8_t HardFork::get_block_version(std::uint64_t height) const
{
  if (height <= base_version_till_height)
    return base_version;
  return m_db.get_block_from_height(height).major_version;
}

} // namespace zazorededa
