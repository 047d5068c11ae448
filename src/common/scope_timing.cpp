#include "common/scope_timing.h"

#include <time.h>
#if defined(__x86_64__) || defined(__i386__)
#include <x86intrin.h>
#endif

#include <cstdio>
#include <vector>

namespace tools {

namespace {

std::uint64_t monotonic_ns()
{
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<std::uint64_t>(ts.tv_sec) * 1000000000ull + static_cast<std::uint64_t>(ts.tv_nsec);
}

// The open logging timers of this thread, innermost last; null when none.
thread_local std::vector<LoggingPerformanceTimer*>* performance_timers = nullptr;

const char* level_name(orvik::log::level level)
{
  switch (level)
  {
    case orvik::log::level_global: return "GLOBAL";
    case orvik::log::level_trace: return "TRACE";
    case orvik::log::level_debug: return "DEBUG";
    case orvik::log::level_fatal: return "FATAL";
    case orvik::log::level_error: return "ERROR";
    case orvik::log::level_warning: return "WARNING";
    case orvik::log::level_verbose: return "VERBOSE";
    case orvik::log::level_info: return "INFO";
  }
  return "UNKNOWN";
}

} // namespace

std::uint64_t get_tick_count()
{
#if defined(__x86_64__) || defined(__i386__)
  return __rdtsc();
#else
  // Any monotonic 64-bit counter will do; the calibration finds its rate.
  return monotonic_ns();
#endif
}

std::uint64_t get_ticks_per_ns()
{
  const std::uint64_t t0 = monotonic_ns();
  const std::uint64_t r0 = get_tick_count();
  std::uint64_t elapsed;
  do
  {
    elapsed = monotonic_ns() - t0;
  } while (elapsed <= 100000000);
  const std::uint64_t r1 = get_tick_count();
  const std::uint64_t k = (r1 - r0) * 256;
  if (elapsed > k)
    return 1;
  return k / elapsed;
}

tick_rate::operator std::uint64_t() const
{
  static const std::uint64_t rate = get_ticks_per_ns();
  return rate;
}

const tick_rate ticks_per_ns{};
orvik::log::level performance_timer_log_level = orvik::log::level_info;

std::uint64_t ticks_to_ns(std::uint64_t ticks)
{
  return (ticks * 256) / ticks_per_ns;
}

PerformanceTimer::PerformanceTimer(bool paused) : m_ticks(paused ? 0 : get_tick_count()), m_paused(paused) {}

void PerformanceTimer::pause()
{
  if (m_paused)
    return;
  m_ticks = get_tick_count() - m_ticks;
  m_paused = true;
}

void PerformanceTimer::resume()
{
  if (!m_paused)
    return;
  m_ticks = get_tick_count() - m_ticks;
  m_paused = false;
}

void PerformanceTimer::reset()
{
  m_ticks = m_paused ? 0 : get_tick_count();
}

std::uint64_t PerformanceTimer::value() const
{
  return ticks_to_ns(m_paused ? m_ticks : get_tick_count() - m_ticks);
}

LoggingPerformanceTimer::LoggingPerformanceTimer(const std::string& name, const std::string& category,
                                                 std::uint64_t unit, orvik::log::level level)
  : PerformanceTimer(false), m_name(name), m_category(category), m_unit(unit), m_level(level)
{
  const bool enabled = orvik::log::allowed(m_level, m_category.c_str());
  if (!performance_timers)
  {
    if (enabled)
      LOG_CAT(m_level, m_category.c_str(), "PERF             ----------");
    performance_timers = new std::vector<LoggingPerformanceTimer*>();
    performance_timers->reserve(16);
  }
  performance_timers->push_back(this);
}

LoggingPerformanceTimer::~LoggingPerformanceTimer()
{
  pause();
  performance_timers->pop_back();
  if (orvik::log::allowed(m_level, m_category.c_str()))
  {
    const std::uint64_t value = ticks_to_ns(m_ticks) / (1000000000 / m_unit);
    std::size_t running = 0;
    for (const LoggingPerformanceTimer* t : *performance_timers)
    {
      if (!t->paused())
        ++running;
    }
    char field[32];
    std::snprintf(field, sizeof(field), "%8llu  ", static_cast<unsigned long long>(value));
    std::string line = "PERF ";
    line += std::string(field).substr(0, 11);
    line.append(2 * running, ' ');
    line += "  ";
    line += m_name;
    LOG_CAT(m_level, m_category.c_str(), line);
  }
  if (performance_timers->empty())
  {
    delete performance_timers;
    performance_timers = nullptr;
  }
}

void set_performance_timer_log_level(orvik::log::level level)
{
  switch (level)
  {
    case orvik::log::level_trace:
    case orvik::log::level_debug:
    case orvik::log::level_fatal:
    case orvik::log::level_error:
    case orvik::log::level_warning:
    case orvik::log::level_info:
      performance_timer_log_level = level;
      return;
    default:
      LOG_ERROR_CAT("perf", "Wrong log level: " << level_name(level) << ", using Info");
      performance_timer_log_level = orvik::log::level_info;
  }
}

} // namespace tools
