// The fork schedules: heights per version, and the row rules the fork state enforces.
#include <gtest/gtest.h>

#include <ctime>
#include <string>

#include "hardforks/hardforks.h"

namespace {

// The version a schedule puts in force at a height.
unsigned version_at(const hardfork_t* rows, std::size_t n, std::uint64_t height)
{
  unsigned v = 0;
  for (std::size_t i = 0; i < n && rows[i].height <= height; ++i)
    v = rows[i].version;
  return v;
}

std::string utc(std::time_t t)
{
  char buf[32];
  std::tm tm;
  gmtime_r(&t, &tm);
  std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &tm);
  return buf;
}

struct schedule
{
  const char* name;
  const hardfork_t* rows;
  std::size_t n;
};

const schedule schedules[] = {
  {"mainnet", mainnet_hard_forks, num_mainnet_hard_forks},
  {"testnet", testnet_hard_forks, num_testnet_hard_forks},
  {"stagenet", stagenet_hard_forks, num_stagenet_hard_forks},
};

} // namespace

TEST(hardforks, mainnet_heights)
{
  const std::pair<std::uint64_t, unsigned> cases[] = {
    {0, 1}, {1, 16}, {2, 16}, {99999, 16}, {100000, 17}, {100001, 17}, {~0ull, 17}};
  for (const auto& c : cases)
    EXPECT_EQ(c.second, version_at(mainnet_hard_forks, num_mainnet_hard_forks, c.first)) << c.first;
  EXPECT_EQ("2026-09-16 00:00:00", utc(mainnet_hard_forks[0].time));
  EXPECT_EQ("2026-09-16 00:00:01", utc(mainnet_hard_forks[1].time));
  EXPECT_EQ("2026-11-17 16:00:00", utc(mainnet_hard_forks[2].time));
  EXPECT_EQ(0u, mainnet_hard_fork_version_1_till);
  EXPECT_EQ(0u, testnet_hard_fork_version_1_till);
}

TEST(hardforks, test_networks_stay_at_16)
{
  for (const schedule& s : {schedules[1], schedules[2]})
  {
    ASSERT_EQ(2u, s.n) << s.name;
    for (std::size_t i = 0; i < 2; ++i)
    {
      EXPECT_EQ(mainnet_hard_forks[i].version, s.rows[i].version) << s.name;
      EXPECT_EQ(mainnet_hard_forks[i].height, s.rows[i].height) << s.name;
      EXPECT_EQ(mainnet_hard_forks[i].threshold, s.rows[i].threshold) << s.name;
      EXPECT_EQ(mainnet_hard_forks[i].time, s.rows[i].time) << s.name;
    }
    EXPECT_EQ(1u, version_at(s.rows, s.n, 0)) << s.name;
    for (std::uint64_t h : {1ull, 100000ull, ~0ull})
      EXPECT_EQ(16u, version_at(s.rows, s.n, h)) << s.name;
  }
}

TEST(hardforks, rows_are_acceptable_to_the_fork_state)
{
  for (const schedule& s : schedules)
  {
    for (std::size_t i = 0; i < s.n; ++i)
    {
      EXPECT_LE(s.rows[i].threshold, 100) << s.name << " " << i;
      EXPECT_EQ(0, s.rows[i].threshold) << s.name << " " << i;
      if (i == 0)
        continue;
      EXPECT_GT(s.rows[i].version, s.rows[i - 1].version) << s.name << " " << i;
      EXPECT_GT(s.rows[i].height, s.rows[i - 1].height) << s.name << " " << i;
      EXPECT_GT(s.rows[i].time, s.rows[i - 1].time) << s.name << " " << i;
    }
    EXPECT_EQ(s.rows[0].time + 1, s.rows[1].time) << s.name;
    EXPECT_EQ(0u, s.rows[0].height) << s.name;
  }
}
