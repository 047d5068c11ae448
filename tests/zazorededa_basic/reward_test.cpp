// Block reward and weight limits against the era sums of a Python model; the emission
// counters' shared rules on tables worked out by hand from the amounts (the first block
// creates 1500000000000000, mining adds at most 8500000000000000 after it, the first era pays
// 2000000000 a block for 2125000 blocks and halves after, the safety reward is 75000000).
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "log_capture.h"
#include "zazorededa_basic/tvrl_policy_counters.h"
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

std::string text(const counters& c)
{
  return std::to_string(c.original_mined) + "/" + std::to_string(c.staking_issued) + "/" +
         std::to_string(c.staking_reserved) + "/" + std::to_string(c.safety_issued);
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

TEST(policy_counters, legacy_mined_emission_from_generated_coins)
{
  struct row
  {
    std::uint64_t generated;
    bool accepted;
    std::uint64_t mined;
  };
  const row rows[] = {
      {1500000000000000ull, true, 0},                  // the first block's coins only
      {1500000000000001ull, true, 1},
      {1500000002000000ull, true, 2000000},
      {9999999999999999ull, true, 8499999999999999ull},
      {10000000000000000ull, true, 8500000000000000ull}, // the whole supply: at the cap
      {10000000000000001ull, false, 0},                // one past the cap
      {UINT64_MAX, false, 0},
      {1499999999999999ull, false, 0}, // below the first block's coins: wraps far past the cap
      {1, false, 0},
      {0, false, 0},
  };
  for (const row& r : rows)
  {
    std::uint64_t mined = sentinel;
    EXPECT_EQ(r.accepted, zazorededa::tvrl_policy::legacy_original_mined(r.generated, mined)) << r.generated;
    EXPECT_EQ(r.accepted ? r.mined : sentinel, mined) << r.generated;
  }
}

TEST(policy_counters, a_subsidy_grows_the_counter_it_comes_from)
{
  struct row
  {
    counters before;
    bool accepted;
    std::uint64_t subsidy;
    counters after;
  };
  const std::uint64_t cap = 8500000000000000ull;
  const row rows[] = {
      // Below the cap the schedule's reward goes into original_mined; the staking counters stay.
      {make(0, 7, 3), true, 2000000000, make(2000000000, 7, 3)},
      {make(4249999999999999ull), true, 2000000000, make(4250001999999999ull)},
      {make(4250000000000000ull), true, 1000000000, make(4250001000000000ull)}, // second era
      {make(cap - 27625000), true, 27625000, make(cap)},                        // the remainder
      {make(cap - 1), true, 1, make(cap)},
      // At the cap the safety reward goes into safety_issued.
      {make(cap, 5, 0, 0), true, 75000000, make(cap, 5, 0, 75000000)},
      {make(cap, 0, 0, UINT64_MAX - 75000000), true, 75000000, make(cap, 0, 0, UINT64_MAX)},
      // Refused, nothing moves: the safety counter would pass 64 bits, or no chain reaches them.
      {make(cap, 0, 0, UINT64_MAX - 74999999), false, 0, make(cap, 0, 0, UINT64_MAX - 74999999)},
      {make(cap + 1), false, 0, make(cap + 1)},
      {make(0, 20000000000000001ull), false, 0, make(0, 20000000000000001ull)},
      {make(0, 20000000000000000ull, 1), false, 0, make(0, 20000000000000000ull, 1)},
  };
  for (const row& r : rows)
  {
    counters c = r.before;
    std::uint64_t subsidy = sentinel;
    EXPECT_EQ(r.accepted, zazorededa::tvrl_policy::add_next_block_subsidy(c, subsidy)) << text(r.before);
    EXPECT_EQ(r.accepted ? r.subsidy : sentinel, subsidy) << text(r.before);
    EXPECT_EQ(text(r.after), text(c)) << text(r.before);
  }
}
