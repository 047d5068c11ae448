// The system chain clock against the standard clocks, and the sleep's interruption.
#include <gtest/gtest.h>

#include <chrono>

#include <boost/thread/thread.hpp>

#include "common/chain_clock.h"
#include "../support/manual_chain_clock.h"

TEST(chain_clock, system_clock_follows_the_standard_clocks)
{
  const auto clock = tools::get_system_chain_clock();
  EXPECT_EQ(clock.get(), tools::get_system_chain_clock().get());
  using namespace std::chrono;
  const std::uint64_t before = duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
  const std::uint64_t wall = clock->wall_us();
  const std::uint64_t after = duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
  EXPECT_LE(before, wall);
  EXPECT_LE(wall, after);
  EXPECT_EQ(clock->wall_seconds(), clock->wall_us() / 1000000);

  const std::uint64_t s0 = clock->steady_ns();
  const auto t0 = steady_clock::now();
  clock->sleep_ms(30);
  const std::uint64_t s1 = clock->steady_ns();
  EXPECT_GE(duration_cast<milliseconds>(steady_clock::now() - t0).count(), 30);
  EXPECT_GE(s1 - s0, 30000000u);
}

TEST(chain_clock, system_sleep_is_an_interruption_point)
{
  bool interrupted = false;
  const auto t0 = std::chrono::steady_clock::now();
  boost::thread t([&] {
    try
    {
      tools::get_system_chain_clock()->sleep_ms(60000);
    }
    catch (const boost::thread_interrupted&)
    {
      interrupted = true;
    }
  });
  boost::this_thread::sleep_for(boost::chrono::milliseconds(50));
  t.interrupt();
  t.join();
  EXPECT_TRUE(interrupted);
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(10));
}

TEST(chain_clock, manual_clock_holds_long_sleeps_until_released)
{
  manual_chain_clock clock;
  const std::uint64_t w0 = clock.wall_us();
  clock.advance_us(1500);
  EXPECT_EQ(w0 + 1500, clock.wall_us());
  clock.hold_sleeps_from(1000);
  bool done = false;
  boost::thread t([&] {
    clock.sleep_ms(10000);
    done = true;
  });
  ASSERT_TRUE(clock.wait_held(1));
  EXPECT_FALSE(done);
  clock.release();
  t.join();
  EXPECT_TRUE(done);
  EXPECT_EQ(w0 + 1500 + 10000000, clock.wall_us());
  clock.sleep_ms(5); // short: not held, no time moved
  EXPECT_EQ(w0 + 1500 + 10000000, clock.wall_us());

  bool interrupted = false;
  boost::thread u([&] {
    try
    {
      clock.sleep_ms(5000);
    }
    catch (const boost::thread_interrupted&)
    {
      interrupted = true;
    }
  });
  ASSERT_TRUE(clock.wait_held(1));
  u.interrupt();
  u.join();
  EXPECT_TRUE(interrupted);
}
