// Cheap elapsed-time measurement on the processor's time-stamp counter, and
// scoped timers that log one "PERF" line per measured scope, indented by the
// number of enclosing running timers on the same thread.
#pragma once

#include <cstdint>
#include <string>

#include "orvik/log.h"

namespace tools {

// 256 times the counter ticks per nanosecond (8 fractional bits), at least 1;
// calibrated by its first reader, once: a busy wait in every process start would cost
// each program that never times anything as much.
struct tick_rate
{
  operator std::uint64_t() const;
};
extern const tick_rate ticks_per_ns;
// Level most timers are made with; info unless changed.
extern orvik::log::level performance_timer_log_level;

std::uint64_t get_tick_count();
// Busy-waits a little over 100 ms against the monotonic clock.
std::uint64_t get_ticks_per_ns();
std::uint64_t ticks_to_ns(std::uint64_t ticks);

class PerformanceTimer
{
public:
  explicit PerformanceTimer(bool paused = false);
  ~PerformanceTimer() = default;
  void pause();
  void resume();
  void reset();
  // Nanoseconds accumulated.
  std::uint64_t value() const;
  bool paused() const { return m_paused; }

protected:
  std::uint64_t m_ticks;
  bool m_paused;
};

// REQUIRES: ends on the thread that made it, in reverse order of creation
// (a scoped object).
class LoggingPerformanceTimer : public PerformanceTimer
{
public:
  // unit: output units per second (1000000 gives microseconds), 1 to 1e9.
  LoggingPerformanceTimer(const std::string& name, const std::string& category, std::uint64_t unit,
                          orvik::log::level level);
  ~LoggingPerformanceTimer();
  LoggingPerformanceTimer(const LoggingPerformanceTimer&) = delete;
  LoggingPerformanceTimer& operator=(const LoggingPerformanceTimer&) = delete;

private:
  std::string m_name;
  std::string m_category;
  std::uint64_t m_unit;
  orvik::log::level m_level;
};

// Accepts trace, debug, fatal, error, warning and info; anything else logs an
// error and sets info.
void set_performance_timer_log_level(orvik::log::level level);

} // namespace tools
