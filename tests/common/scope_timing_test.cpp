#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "common/scope_timing.h"
#include "orvik/log.h"
#include "text_match.h"

namespace {

class scope_timing_log : public ::testing::Test
{
protected:
  void SetUp() override
  {
    char tmpl[] = "/tmp/tavrel-perf-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    m_dir = tmpl;
    m_file = m_dir + "/perf.log";
    ::setenv("PELLAR_LOGS", "", 1);
    ::setenv("PELLAR_LOG_FORMAT", "%logger|%msg", 1);
    mlog_configure(m_file, false);
    mlog_set_log("perf.on:DEBUG,perf:ERROR");
  }
  void TearDown() override
  {
    mlog_configure("", false);
    ::unsetenv("PELLAR_LOG_FORMAT");
    std::remove(m_file.c_str());
    ::rmdir(m_dir.c_str());
  }
  std::vector<std::string> lines() const
  {
    std::ifstream in(m_file);
    std::vector<std::string> out;
    for (std::string l; std::getline(in, l);)
      out.push_back(l);
    return out;
  }
  // "perf.on|PERF" + value field + indentation + two blanks + name.
  static std::string timer_line(const std::string& name, int indent)
  {
    return "perf\\.on\\|PERF +[0-9]+  " + std::string(2 * indent, ' ') + "  " + name;
  }
  static bool matches(const std::string& line, const std::string& re)
  {
    return test_text::matches(line, re);
  }

  std::string m_dir;
  std::string m_file;
};

const std::string separator = "perf.on|PERF             ----------";

TEST_F(scope_timing_log, nested_timers_indent_and_separator)
{
  {
    tools::LoggingPerformanceTimer outer("outer", "perf.on", 1000000, orvik::log::level_debug);
    {
      tools::LoggingPerformanceTimer inner("inner", "perf.on", 1000000, orvik::log::level_debug);
    }
  }
  {
    tools::LoggingPerformanceTimer again("again", "perf.on", 1000000, orvik::log::level_info);
  }
  const auto l = lines();
  ASSERT_EQ(l.size(), 5u);
  EXPECT_EQ(l[0], separator);
  EXPECT_TRUE(matches(l[1], timer_line("inner", 1))) << l[1];
  EXPECT_TRUE(matches(l[2], timer_line("outer", 0))) << l[2];
  EXPECT_EQ(l[3], separator); // a new run after every timer of the thread ended
  EXPECT_TRUE(matches(l[4], timer_line("again", 0))) << l[4];
  // The names of outermost timers start in the column of the dashes.
  EXPECT_EQ(l[2].find("outer") - l[2].find('|'), separator.find('-') - separator.find('|'));
}

TEST_F(scope_timing_log, disabled_and_paused_timers)
{
  {
    tools::LoggingPerformanceTimer hidden("hidden", "perf.off", 1000000, orvik::log::level_debug);
    {
      tools::LoggingPerformanceTimer shown("shown", "perf.on", 1000000, orvik::log::level_debug);
    }
    hidden.pause();
    {
      tools::LoggingPerformanceTimer flat("flat", "perf.on", 1000000, orvik::log::level_debug);
    }
  }
  const auto l = lines();
  ASSERT_EQ(l.size(), 2u); // no separator: the first timer of the run was disabled
  EXPECT_TRUE(matches(l[0], timer_line("shown", 1))) << l[0];
  EXPECT_TRUE(matches(l[1], timer_line("flat", 0))) << l[1];
}

TEST_F(scope_timing_log, filter_is_asked_again_at_the_end)
{
  {
    tools::LoggingPerformanceTimer late("late", "perf.on", 1000000, orvik::log::level_trace);
    mlog_set_log("perf.on:TRACE");
  }
  const auto l = lines();
  ASSERT_EQ(l.size(), 1u);
  EXPECT_TRUE(matches(l[0], timer_line("late", 0))) << l[0];
}

TEST_F(scope_timing_log, wrong_level_falls_back_to_info)
{
  tools::set_performance_timer_log_level(orvik::log::level_debug);
  EXPECT_EQ(tools::performance_timer_log_level, orvik::log::level_debug);
  tools::set_performance_timer_log_level(orvik::log::level_verbose);
  EXPECT_EQ(tools::performance_timer_log_level, orvik::log::level_info);
  tools::set_performance_timer_log_level(orvik::log::level_global);
  tools::set_performance_timer_log_level(static_cast<orvik::log::level>(3));
  EXPECT_EQ(lines(), (std::vector<std::string>{"perf|Wrong log level: VERBOSE, using Info",
                                               "perf|Wrong log level: GLOBAL, using Info",
                                               "perf|Wrong log level: UNKNOWN, using Info"}));
}

TEST(scope_timing, arithmetic)
{
  EXPECT_GE(tools::ticks_per_ns, 1u);
  tools::PerformanceTimer paused(true);
  EXPECT_EQ(paused.value(), 0u);
  std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(paused.value(), 0u);
  paused.resume();
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  paused.pause();
  const std::uint64_t v = paused.value();
  EXPECT_GE(v, 25000000u);
  EXPECT_LT(v, 2000000000u);
  std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(paused.value(), v); // paused: no time passes
  paused.resume();
  paused.pause();
  EXPECT_GE(paused.value(), v); // resuming keeps the accumulated time
  paused.reset();
  EXPECT_TRUE(paused.paused());
  EXPECT_EQ(paused.value(), 0u);

  tools::PerformanceTimer running;
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  // Whatever the machine's load, a reset timer holds no more than the time since the
  // reset (the 20 ms before it are gone); twice that and 1 ms for the tick calibration.
  const auto before_reset = std::chrono::steady_clock::now();
  running.reset();
  const std::uint64_t since_reset = running.value();
  const auto after_value = std::chrono::steady_clock::now();
  const auto bracket = std::uint64_t(std::chrono::duration_cast<std::chrono::nanoseconds>(after_value - before_reset).count());
  EXPECT_LT(since_reset, 2 * bracket + 1000000u);
}

} // namespace
