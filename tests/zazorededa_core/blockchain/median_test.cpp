// The median of a list and the rolling median against a naive sorted window.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <deque>
#include <limits>
#include <random>
#include <vector>

#include "common/median.h"
#include "common/rolling_median.h"

using orvik::misc_utils::median;
using orvik::misc_utils::rolling_median_t;

namespace {

constexpr std::uint64_t MAX64 = std::numeric_limits<std::uint64_t>::max();

std::uint64_t naive_median(std::deque<std::uint64_t> window)
{
  std::vector<std::uint64_t> v(window.begin(), window.end());
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  if (n % 2 == 1)
    return v[n / 2];
  // floor((a + b) / 2) without a wider type
  const std::uint64_t a = v[n / 2 - 1], b = v[n / 2];
  return a + (b - a) / 2;
}

} // namespace

TEST(median, table)
{
  struct row
  {
    std::vector<std::uint64_t> in;
    std::uint64_t out;
  };
  const std::vector<row> rows = {
    {{}, 0},         {{7}, 7},           {{1, 2, 3}, 2}, {{1, 2}, 1}, {{3, 5}, 4},
    {{MAX64, MAX64}, MAX64}, {{MAX64, MAX64 - 1}, MAX64 - 1}, {{5, 1, 3}, 3}, {{9, 1, 8, 2}, 5},
    {{0, MAX64}, MAX64 / 2},
  };
  for (const row& r : rows)
  {
    std::vector<std::uint64_t> v = r.in;
    EXPECT_EQ(median(v), r.out);
    if (v.size() > 1)
    {
      EXPECT_TRUE(std::is_sorted(v.begin(), v.end()));
    }
  }
}

TEST(median, sorts_the_callers_list_and_leaves_one_entry_alone)
{
  std::vector<std::uint64_t> v = {5, 1, 3};
  EXPECT_EQ(median(v), 3u);
  EXPECT_EQ(v, (std::vector<std::uint64_t>{1, 3, 5}));

  std::vector<std::uint32_t> w = {4000000000u, 4000000001u};
  EXPECT_EQ(median(w), 4000000000u);
  std::vector<std::uint32_t> one = {9};
  EXPECT_EQ(median(one), 9u);
}

TEST(rolling_median, capacity_four_fed_five_values)
{
  rolling_median_t<std::uint64_t> rm(4);
  const std::vector<std::uint64_t> in = {5, 1, 9, 7, 3};
  const std::vector<std::uint64_t> want = {5, 3, 5, 6, 5};
  for (std::size_t i = 0; i < in.size(); ++i)
  {
    rm.insert(in[i]);
    EXPECT_EQ(rm.median(), want[i]) << i;
    EXPECT_EQ(rm.size(), std::min<std::size_t>(i + 1, 4));
  }
}

TEST(rolling_median, random_streams_agree_with_a_sorted_window)
{
  std::mt19937_64 rng(20261215);
  for (std::size_t capacity : {1, 2, 3, 4, 5, 7, 8, 16, 100, 1001})
    for (int kind = 0; kind < 4; ++kind)
    {
      rolling_median_t<std::uint64_t> rm(capacity);
      std::deque<std::uint64_t> window;
      for (std::size_t i = 0; i < capacity * 5 + 50; ++i)
      {
        std::uint64_t v = rng();
        if (kind == 1)
          v %= 5; // many equal values
        else if (kind == 2)
          v = MAX64 - (v % 3); // near the top: the mean must not overflow
        else if (kind == 3)
          v = i; // rising, as block heights
        rm.insert(v);
        window.push_back(v);
        if (window.size() > capacity)
          window.pop_front();
        ASSERT_EQ(rm.median(), naive_median(window)) << "capacity " << capacity << " kind " << kind << " at " << i;
      }
      rm.clear();
      EXPECT_EQ(rm.size(), 0u);
      rm.insert(42);
      EXPECT_EQ(rm.median(), 42u);
    }
}

TEST(rolling_median, copies_are_independent_and_moves_take_the_buffer)
{
  rolling_median_t<std::uint64_t> a(5);
  for (std::uint64_t v : {10, 20, 30})
    a.insert(v);
  rolling_median_t<std::uint64_t> b(a);
  b.insert(1000);
  b.insert(2000);
  EXPECT_EQ(a.median(), 20u);
  EXPECT_EQ(b.median(), 30u);

  rolling_median_t<std::uint64_t> c(3);
  c = std::move(b);
  EXPECT_EQ(c.median(), 30u);
  EXPECT_EQ(c.size(), 5u);
  EXPECT_EQ(c.get_capacity(), 5u);
  c = a;
  EXPECT_EQ(c.median(), 20u);
  EXPECT_EQ(c.size(), 3u);
}
