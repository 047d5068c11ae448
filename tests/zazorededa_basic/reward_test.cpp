// Block reward and weight limits against the era sums of a Python model.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "log_capture.h"
#include "zazorededa_basic/zazorededa_basic_impl.h"
#include "test_paths.h"

namespace {

using zazorededa::get_block_reward;
using zazorededa::tvrl_policy::counters;

const std::uint64_t sentinel = 0x5a5a5a5a5a5a5a5aull;

// The base reward, or -1 when refused; a refusal must leave the out value alone.
long long reward_of(std::uint64_t generated, std::uint8_t version = 1, const counters* c = nullptr,
                    std::size_t median = 0, std::size_t weight = 0)
{
  std::uint64_t r = sentinel;
  if (!get_block_reward(median, weight, generated, r, version, c))
  {
    EXPECT_EQ(sentinel, r);
    return -1;
  }
  return static_cast<long long>(r);
}

counters make(std::uint64_t om, std::uint64_t si = 0, std::uint64_t sr = 0, std::uint64_t sf = 0)
{
  counters c;
  c.original_mined = om;
  c.staking_issued = si;
  c.staking_reserved = sr;
  c.safety_issued = sf;
  return c;
}

} // namespace

TEST(block_reward, agrees_with_the_python_schedule)
{
  std::ifstream in(test_paths::source("/tests/data/zazorededa_basic/reward_vectors.txt"));
  ASSERT_TRUE(in);
  std::size_t n = 0;
  for (std::string line; std::getline(in, line); ++n)
  {
    std::istringstream l(line);
    std::string kind;
    l >> kind;
    if (kind == "generated")
    {
      std::uint64_t g;
      long long want;
      l >> g >> want;
      EXPECT_EQ(want, reward_of(g)) << line;
    }
    else
    {
      ASSERT_EQ("counters", kind);
      std::uint64_t om, si, sr, sf;
      long long want;
      l >> om >> si >> sr >> sf >> want;
      const counters c = make(om, si, sr, sf);
      EXPECT_EQ(want, reward_of(12345, 17, &c)) << line;
    }
    ASSERT_FALSE(l.fail()) << line;
  }
  EXPECT_GT(n, 1000u);
}

TEST(block_reward, schedule_edges)
{
  EXPECT_EQ(1500000000000000ll, reward_of(0));
  EXPECT_EQ(2000000000ll, reward_of(1500000000000000ull));
  EXPECT_EQ(2000000000ll, reward_of(5749999999999999ull));
  EXPECT_EQ(1000000000ll, reward_of(5750000000000000ull));
  EXPECT_EQ(0ll, reward_of(10000000000000000ull));
  EXPECT_EQ(27625000ll, reward_of(1500000000000000ull + 8499999972375000ull));
  EXPECT_EQ(-1, reward_of(10000000000000001ull));
  EXPECT_EQ(-1, reward_of(1));
}

TEST(block_reward, era_eleven_pays_the_truncated_halving)
{
  // Sum of eras 0 to 10, then one block into era 11.
  std::uint64_t start = 0;
  for (int k = 0; k < 11; ++k)
    start += 2125000ull * (2000000000ull >> k);
  EXPECT_EQ(976562ll, reward_of(1500000000000000ull + start));
  const counters c = make(start);
  EXPECT_EQ(976562ll, reward_of(0, 17, &c));
}

TEST(block_reward, refusals_log_their_line)
{
  log_capture cap("cn:ERROR");
  EXPECT_EQ(-1, reward_of(1));
  EXPECT_EQ(1, cap.count("cn|ERROR|Invalid generated coin amount: 1"));
  EXPECT_EQ(1500000000000000ll, reward_of(0, 1, nullptr, 0, 40000));
  EXPECT_EQ(-1, reward_of(0, 1, nullptr, 0, 40001));
  EXPECT_EQ(1, cap.count("cn|ERROR|Block cumulative weight is too big: 40001, expected less than 40000"));
  // The counters path refuses without a line.
  const counters c = make(0, 20000000000000000ull, 1);
  EXPECT_EQ(-1, reward_of(0, 17, &c));
  EXPECT_EQ(2u, cap.lines().size());
}

TEST(block_reward, weight_limits)
{
  // The effective median is at least the version's floor; twice it is still accepted.
  EXPECT_EQ(2000000000ll, reward_of(1500000000000000ull, 5, nullptr, 1000000, 2000000));
  EXPECT_EQ(-1, reward_of(1500000000000000ull, 5, nullptr, 1000000, 2000001));
  EXPECT_EQ(2000000000ll, reward_of(1500000000000000ull, 5, nullptr, 0, 600000));
  EXPECT_EQ(-1, reward_of(1500000000000000ull, 5, nullptr, 0, 600001));
  EXPECT_EQ(2000000000ll, reward_of(1500000000000000ull, 3, nullptr, 0, 120000));
  EXPECT_EQ(-1, reward_of(1500000000000000ull, 3, nullptr, 0, 120001));
  // A refused weight leaves the reward untouched even though the base reward was known.
  const counters c = make(0);
  EXPECT_EQ(-1, reward_of(0, 17, &c, 0, 600001));

  const std::pair<std::uint8_t, std::size_t> floors[] = {{0, 20000},  {1, 20000},  {2, 60000},  {3, 60000},
                                                         {4, 60000},  {5, 300000}, {16, 300000}, {17, 300000},
                                                         {255, 300000}};
  for (const auto& f : floors)
    EXPECT_EQ(f.second, zazorededa::get_min_block_weight(f.first)) << int(f.first);
  EXPECT_EQ(1000000u, zazorededa::get_max_tx_size());
}

TEST(block_reward, counters_path)
{
  const counters v16 = make(0);
  EXPECT_EQ(-1, reward_of(0, 16, &v16));
  const counters safety = make(8500000000000000ull, 0, 0, UINT64_MAX - 75000001ull);
  EXPECT_EQ(75000000ll, reward_of(0, 17, &safety));
  const counters safety_edge = make(8500000000000000ull, 0, 0, UINT64_MAX - 75000000ull);
  EXPECT_EQ(75000000ll, reward_of(0, 17, &safety_edge));
  const counters safety_over = make(8500000000000000ull, 0, 0, UINT64_MAX - 75000000ull + 1);
  EXPECT_EQ(-1, reward_of(0, 17, &safety_over));
  const counters over_mined = make(8500000000000001ull);
  EXPECT_EQ(-1, reward_of(0, 17, &over_mined));
  const counters staked = make(0, 20000000000000000ull, 1);
  EXPECT_EQ(-1, reward_of(0, 17, &staked));
  const counters staked_full = make(0, 20000000000000000ull, 0);
  EXPECT_EQ(2000000000ll, reward_of(0, 17, &staked_full));
  const counters after_eras = make(8499999972375000ull);
  EXPECT_EQ(27625000ll, reward_of(0, 17, &after_eras));
  // The generated total is not read on this path.
  EXPECT_EQ(2000000000ll, reward_of(1, 17, &staked_full));
}
