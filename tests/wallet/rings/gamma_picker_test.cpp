// The gamma picker driven by a scripted random source: construction limits, the age
// rules, the block search and its edges, the rate window, and the unbiased integer draw.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "log_capture.h"
#include "wallet/errors/wallet_errors.h"
#include "wallet/rings/gamma_picker.h"

namespace {

using u64s = std::vector<std::uint64_t>;
constexpr std::uint64_t BAD = std::numeric_limits<std::uint64_t>::max();

// Hands out the scripted values in order and fails the draw beyond them.
struct scripted_values
{
  u64s values;
  std::size_t used = 0;
  std::uint64_t next()
  {
    if (used == values.size())
      throw std::out_of_range("the picker asked for more random values than scripted");
    return values[used++];
  }
};

// Three source values under which a fresh picker with the default distribution draws the
// given age in seconds: the polar method's pair (a, 0) gives the normal
// sign(a) * sqrt(-4 ln |a|), and an acceptance value of 0 takes the first candidate.
u64s values_for_age(double age)
{
  const double d = tools::gamma_picker::DEFAULT_SHAPE - 1.0 / 3.0;
  const double c = 1 / std::sqrt(9 * d);
  const double v = std::log(age) / (d * tools::gamma_picker::DEFAULT_SCALE);
  const double z = (std::cbrt(v) - 1) / c;
  const double a = (z < 0 ? -1 : 1) * std::exp(-z * z / 4);
  const double unit = (a + 1) / 2;
  return {static_cast<std::uint64_t>(std::ldexp(unit, 64)), std::uint64_t(1) << 63, 0};
}

// A source value that the unbiased draw below n turns into k on the first try.
std::uint64_t value_for(std::uint64_t k, std::uint64_t n)
{
  return static_cast<std::uint64_t>(((static_cast<unsigned __int128>(k) << 64) + n - 1) / n) + 1;
}

// The smallest source value whose product with n has k in its high half.
std::uint64_t lowest_value_for(std::uint64_t k, std::uint64_t n)
{
  return static_cast<std::uint64_t>(((static_cast<unsigned __int128>(k) << 64) + n - 1) / n);
}

u64s cumulative(const u64s& counts)
{
  u64s out;
  std::uint64_t total = 0;
  for (std::uint64_t c : counts)
    out.push_back(total += c);
  return out;
}

u64s operator+(u64s a, const u64s& b)
{
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

struct pick_case
{
  const char* what;
  const u64s* offsets;
  u64s values;
  std::uint64_t expected;
};

std::uint64_t run_case(const u64s& offsets, scripted_values& script)
{
  tools::gamma_picker picker(offsets, tools::gamma_picker::DEFAULT_SHAPE, tools::gamma_picker::DEFAULT_SCALE,
                             [&script] { return script.next(); });
  return picker.pick();
}

TEST(gamma_picker, picks_follow_the_age_rules_and_the_block_search)
{
  // 20 blocks of 5 outputs: all blocks count, 12 s per output; spendable count 55 (position 10).
  const u64s fives = cumulative(u64s(20, 5));
  // The same with nothing in block 0: 100 outputs in 19 blocks, 12.63 s each, 50 spendable.
  const u64s empty_first = cumulative(u64s{0} + u64s(19, 5));
  const std::vector<pick_case> cases = {
    // 600.5 s -> 0.5 s -> 0 back -> target 54 -> block 10 (entries 50..54).
    {"600.5 s becomes 0.5 s", &fives, values_for_age(600.5) + u64s{value_for(2, 5)}, 52},
    // 599.9 s is replaced by 30 s of a uniform draw below 900 -> 2 back -> target 52.
    {"599.9 s is drawn again below 900", &fives, values_for_age(599.9) + u64s{value_for(30, 900), value_for(4, 5)},
     54},
    // Values whose product with 900 leaves less than 2^64 mod 900 = 16 in the low half
    // (0, and the one that would give 56 with 4 left over) are drawn again.
    {"biased values redrawn", &fives,
     values_for_age(599.9) + u64s{0, lowest_value_for(56, 900), value_for(30, 900), value_for(1, 5)}, 51},
    // 660.5 s -> 60.5 s -> 5 back -> target 49 -> block 9 (45..49).
    {"five outputs back", &fives, values_for_age(660.5) + u64s{value_for(0, 5)}, 45},
    // 650 s -> 50 s -> 4 back -> target 50, equal to block 9's entry: picked among
    // 45..49, never the target itself.
    {"target equal to an entry", &fives, values_for_age(650) + u64s{value_for(4, 5)}, 49},
    // 1300 s -> 700 s -> 58 back, beyond the 55 spendable outputs.
    {"too old", &fives, values_for_age(1300), BAD},
    // 1225 s -> 625 s -> 49 back -> target 0 -> position 0 without outputs.
    {"target 0 in an empty first block", &empty_first, values_for_age(1225), BAD},
    // 1212 s -> 612 s -> 48 back -> target 1 -> block 1 (0..4).
    {"target 1 past the empty block", &empty_first, values_for_age(1212) + u64s{value_for(3, 5)}, 3},
    // A first value of 2^64 - 1 would round to 1; the largest double below 1 keeps the
    // pair inside the circle, so no further pair is drawn (about 1.3e5 s: too old).
    {"unit value rounding to 1", &fives, u64s{BAD, std::uint64_t(1) << 63, 0}, BAD},
  };
  for (const pick_case& c : cases)
  {
    SCOPED_TRACE(c.what);
    scripted_values script{c.values};
    EXPECT_EQ(c.expected, run_case(*c.offsets, script));
    EXPECT_EQ(c.values.size(), script.used);
  }
}

// A pick's block stays out of the log even at trace level: a ring member whose block no
// pick came from would be the spent one.
TEST(gamma_picker, picking_names_no_block)
{
  const u64s fives = cumulative(u64s(20, 5));
  scripted_values script{values_for_age(600.5) + u64s{value_for(2, 5)}};
  log_capture logs("*:TRACE");
  EXPECT_EQ(52u, run_case(fives, script));
  EXPECT_FALSE(logs.has("block")) << logs.text();
}

TEST(gamma_picker, the_rate_counts_the_last_year_only)
{
  // 10 blocks of 1000 outputs, then 525,600 blocks of 1: the year holds one output a
  // minute (60 s each); over all blocks it would be 58.88 s.
  const u64s chain = cumulative(u64s(10, 1000) + u64s(525600, 1));
  // 6630 s -> 6030 s -> 100 back (102 with all blocks) from the spendable count
  // 9991 + 525600 = 535591 -> target 535490 in block 525499, which holds output 535489.
  scripted_values script{values_for_age(6630) + u64s{0}};
  EXPECT_EQ(535489u, run_case(chain, script));

  // No output in the year: the time per output is infinite and every pick targets the
  // newest spendable output, in block 0 here.
  const u64s quiet = cumulative(u64s{100} + u64s(525600, 0));
  scripted_values old_age{values_for_age(1e7) + u64s{value_for(42, 100)}};
  EXPECT_EQ(42u, run_case(quiet, old_age));
}

TEST(gamma_picker, construction_limits)
{
  struct limit_case
  {
    const char* what;
    u64s offsets;
    std::string text;
    std::string condition;
  };
  const std::vector<limit_case> cases = {
    {"ten entries", cumulative(u64s(10, 5)), "Bad offset calculation",
     "rct_offsets.size() <= ZAZOREDEDA_DEFAULT_TX_SPENDABLE_AGE. THROW EXCEPTION: error::wallet_internal_error"},
    {"no spendable output", u64s(15, 0) + u64s{3}, "No rct outputs",
     "num_rct_outputs == 0. THROW EXCEPTION: error::wallet_internal_error"},
  };
  for (const limit_case& c : cases)
  {
    SCOPED_TRACE(c.what);
    log_capture logs("wallet.vivero2:ERROR");
    try
    {
      tools::gamma_picker picker(c.offsets);
      ADD_FAILURE() << "no exception";
    }
    catch (const tools::error::wallet_internal_error& e)
    {
      EXPECT_NE(std::string::npos, std::string(e.what()).find(c.text)) << e.what();
    }
    EXPECT_TRUE(logs.has(c.condition)) << logs.text();
  }

  // Eleven entries: positions 0 and 1 are searchable and the spendable count is entry 1;
  // 11 blocks and 30 outputs make 22 s per output. 600.5 s -> 0 back -> target 7 in block 1.
  const u64s eleven = {5, 8, 10, 12, 14, 16, 18, 20, 22, 24, 30};
  scripted_values script{values_for_age(600.5) + u64s{value_for(2, 3)}};
  EXPECT_EQ(7u, run_case(eleven, script));
  scripted_values older{values_for_age(600 + 22 * 8.5)};
  EXPECT_EQ(BAD, run_case(eleven, older)) << "8 back is past the 8 spendable outputs";
}

TEST(gamma_picker, real_source_stays_below_the_spendable_count)
{
  // 11 to 40 blocks with some empty ones: every answer is a bad pick or a spendable index.
  for (std::size_t blocks = 11; blocks <= 40; ++blocks)
  {
    u64s counts;
    for (std::size_t b = 0; b < blocks; ++b)
      counts.push_back(b % 3 == 1 ? 0 : b % 7 + 1);
    const u64s offsets = cumulative(counts);
    tools::gamma_picker picker(offsets);
    const std::uint64_t spendable = offsets[blocks - 10];
    for (int i = 0; i < 2000; ++i)
    {
      const std::uint64_t pick = picker.pick();
      ASSERT_TRUE(pick == BAD || pick < spendable) << pick << " of " << spendable;
    }
  }
}

} // namespace
