// The node's heartbeat: the start-up message, the re-relay of pool transactions, the
// timed tasks and the miner's and pool's own idle work.
#include "zazorededa_core/node/zazorededa_core.h"

#include <cmath>
#include <sstream>

#include "common/notify.h"
#include "orvik/log.h"

#define CORE_CAT "cn"

namespace zazorededa {

namespace {

constexpr std::uint64_t ONE_GIB = 1024ull * 1024 * 1024;
constexpr unsigned BLOCK_RATE_SAMPLE = 150;
constexpr std::uint64_t TARGET_SECONDS = 60;
const unsigned block_rate_windows[] = {5400, 3600, 1800, 1200, 600};

// lambda^k / (k! e^lambda) through logarithms, so no term overflows; a term too small
// for a double comes out as 0.
double poisson_term(unsigned k, unsigned lambda)
{
  const double log_term = double(k) * std::log(double(lambda)) - std::lgamma(double(k) + 1.0) - double(lambda);
  return std::exp(log_term);
}

// The probability of the observed count, summed on the side of lambda it lies.
double block_count_probability(unsigned b, unsigned lambda)
{
  double p = 0.0;
  if (b <= lambda)
  {
    for (unsigned k = 0; k <= b; ++k)
      p += poisson_term(k, lambda);
  }
  else
  {
    for (unsigned k = b; k <= 3 * lambda; ++k)
      p += poisson_term(k, lambda);
  }
  return p;
}

} // namespace

double factorial(unsigned int n)
{
  if (n <= 1)
    return 1.0;
  double f = n;
  while (n-- > 1)
    f *= n;
  return f;
}

template <typename F>
void core::run_when_due(interval_timer& timer, F task)
{
  const std::uint64_t now = wall_us();
  if (now - timer.last_run_us > timer.interval_us)
  {
    task();
    timer.last_run_us = wall_us();
  }
}

bool core::on_idle()
{
  if (!m_startup_message_shown)
  {
    const std::string main_message =
      m_offline ? "The daemon is running offline and will not attempt to sync to the Pellar network."
                : "The daemon will start synchronizing with the network. This may take a long time to complete.";
    const std::string stars(70, '*');
    LOG_CAT_COLOR(::orvik::log::level_info, "global", ::orvik::log::color_yellow,
                  "\n" << stars << "\n" << main_message << "\n\n"
                       << "You can set the level of process detailization through \"set_log <level|categories>\" command,\n"
                       << "where <level> is between 0 (no details) and 4 (very verbose), or custom category based levels (eg, *:WARNING).\n\n"
                       << "Use the \"help\" command to see the list of available commands.\n"
                       << "Use \"help <command>\" to see a command's documentation.\n"
                       << stars << "\n");
    m_startup_message_shown = true;
  }

  relay_txpool_transactions();

  run_when_due(m_update_check_timer, [this] { check_updates(); });
  run_when_due(m_disk_space_timer, [this] { check_disk_space(); });
  run_when_due(m_block_rate_timer, [this] { check_block_rate(); });
  run_when_due(m_pruning_timer, [this] { update_blockchain_pruning(); });
  run_when_due(m_difficulty_recalc_timer, [this] { recalculate_difficulties(); });

  m_miner.on_idle();
  m_mempool.on_idle();
  return true;
}

bool core::check_block_rate()
{
  const std::uint64_t target = m_target_blockchain_height;
  if (m_offline || m_nettype == FAKECHAIN || target > get_current_blockchain_height() || target == 0)
  {
    LOG_DEBUG_CAT(CORE_CAT, "Not checking block rate, offline or syncing");
    return true;
  }

  const std::uint64_t now = m_clock->wall_seconds();
  const std::vector<std::uint64_t> timestamps = m_blockchain.get_last_block_timestamps(BLOCK_RATE_SAMPLE);

  for (const unsigned seconds : block_rate_windows)
  {
    unsigned b = 0;
    for (const std::uint64_t ts : timestamps)
      b += ts + seconds >= now ? 1 : 0;
    const unsigned lambda = unsigned(seconds / TARGET_SECONDS);
    const double p = block_count_probability(b, lambda);
    LOG_DEBUG_CAT(CORE_CAT, "blocks in the last " << lambda << " minutes: " << b << " (probability " << p << ")");
    if (p < 1.0 / 14400)
    {
      LOG_WARNING_CAT(CORE_CAT, "There were " << b << (b == BLOCK_RATE_SAMPLE ? " or more" : "")
                                              << " blocks in the last " << lambda
                                              << " minutes, there might be large hash rate changes, or we might be "
                                                 "partitioned, cut off from the Pellar network or under attack, or "
                                                 "your computer's time is off. Or it could be just sheer bad luck.");
      std::shared_ptr<tools::Notify> notify = m_block_rate_notify;
      if (notify)
      {
        const std::string minutes = std::to_string(lambda), blocks = std::to_string(b);
        notify->notify("%t", minutes.c_str(), "%b", blocks.c_str(), "%e", minutes.c_str(), nullptr);
      }
      break;
    }
  }
  return true;
}

bool core::check_disk_space()
{
  std::uint64_t free_space = 0;
  try
  {
    free_space = get_free_space();
  }
  catch (const std::exception& e)
  {
    // A missing or unreadable data directory must not stop the rest of the idle work.
    LOG_WARNING_CAT("global", "Failed to query free space on " << m_data_dir << ": " << e.what());
    return true;
  }
  if (free_space < ONE_GIB)
    LOG_CAT_RED(::orvik::log::level_warning, "global", "Free space is below 1 GB on " << m_data_dir);
  return true;
}

std::uint64_t core::get_free_space() const { return m_free_space_query(m_data_dir); }

} // namespace zazorededa
