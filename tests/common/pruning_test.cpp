#include <gtest/gtest.h>

#include <set>
#include <stdexcept>

#include "common/pruning.h"

namespace {
void expect_runtime_error(void (*fn)(), const char* message)
{
  try
  {
    fn();
    ADD_FAILURE() << "no exception, expected " << message;
  }
  catch (const std::runtime_error& e)
  {
    EXPECT_STREQ(e.what(), message);
  }
}
} // namespace

TEST(pruning, seeds)
{
  for (std::uint32_t stripe = 1; stripe <= 8; ++stripe)
    EXPECT_EQ(tools::make_pruning_seed(stripe, 3), 0x180u + stripe - 1);
  EXPECT_EQ(tools::make_pruning_seed(1, 0), 0u);
  EXPECT_EQ(tools::make_pruning_seed(128, 7), (7u << 7) | 127u);
  expect_runtime_error([] { tools::make_pruning_seed(0, 3); }, "stripe out of range");
  expect_runtime_error([] { tools::make_pruning_seed(9, 3); }, "stripe out of range");
  expect_runtime_error([] { tools::make_pruning_seed(9, 8); }, "log_stripes out of range");
  EXPECT_EQ(tools::get_pruning_seed(8192, 1000000, 3), 386u);
  EXPECT_EQ(tools::get_pruning_seed(994500, 1000000, 3), 0u); // tip
  expect_runtime_error([] { tools::get_pruning_seed(0, 1000000, 8); }, "log_stripes out of range");
}

TEST(pruning, stripe_three_of_eight)
{
  const std::uint32_t seed = 386;
  const std::uint64_t chain = 1000000;
  for (std::uint64_t h : {0ull, 4095ull, 4096ull, 8191ull, 12288ull, 40959ull})
    EXPECT_FALSE(tools::has_unpruned_block(h, chain, seed)) << h;
  for (std::uint64_t h : {8192ull, 10000ull, 12287ull, 40960ull, 45055ull})
    EXPECT_TRUE(tools::has_unpruned_block(h, chain, seed)) << h;
  EXPECT_EQ(tools::get_pruning_stripe(8192, chain, 3), 3u);
  EXPECT_EQ(tools::get_next_unpruned_block_height(0, chain, seed), 8192u);
  EXPECT_EQ(tools::get_next_unpruned_block_height(9000, chain, seed), 9000u);
  EXPECT_EQ(tools::get_next_unpruned_block_height(20000, chain, seed), 40960u);
  EXPECT_EQ(tools::get_next_pruned_block_height(9000, chain, seed), 12288u);
  EXPECT_EQ(tools::get_next_pruned_block_height(5000, chain, seed), 5000u);
}

TEST(pruning, tip_and_unpruned)
{
  const std::uint64_t chain = 1000000;
  const std::uint64_t tip = chain - 5500;
  EXPECT_EQ(tools::get_pruning_stripe(tip, chain, 3), 0u);
  EXPECT_NE(tools::get_pruning_stripe(tip - 1, chain, 3), 0u);
  EXPECT_TRUE(tools::has_unpruned_block(tip, chain, 386));
  EXPECT_EQ(tools::get_next_unpruned_block_height(tip, chain, 386), tip);
  EXPECT_EQ(tools::get_next_pruned_block_height(tip, chain, 386), chain);
  // The kept stripe's next run starts inside the tip: the tip's first height.
  const std::uint32_t stripe_of_tip = tools::get_pruning_stripe(tip - 1, chain, 3);
  const std::uint32_t other = tools::make_pruning_seed((stripe_of_tip + 3) % 8 + 1, 3);
  EXPECT_EQ(tools::get_next_unpruned_block_height(tip - 1, chain, other), tip);
  // The following stripe starts inside the tip: the next dropped height is the tip, although kept.
  const std::uint32_t own = tools::make_pruning_seed(stripe_of_tip, 3);
  EXPECT_EQ(tools::get_next_pruned_block_height(tip - 1, chain, own), tip);
  // Seed 0 keeps everything.
  EXPECT_TRUE(tools::has_unpruned_block(12345, chain, 0));
  EXPECT_EQ(tools::get_next_unpruned_block_height(12345, chain, 0), 12345u);
  EXPECT_EQ(tools::get_next_pruned_block_height(12345, chain, 0), chain);
}

TEST(pruning, zero_stripe_count_field_and_limits)
{
  // Stripe field 2, count field 0: one stripe for has_unpruned_block, eight for the searches.
  const std::uint32_t odd = 2;
  EXPECT_FALSE(tools::has_unpruned_block(0, 1000000, odd));
  EXPECT_FALSE(tools::has_unpruned_block(8192, 1000000, odd));
  EXPECT_EQ(tools::get_next_unpruned_block_height(0, 1000000, odd), 8192u);
  EXPECT_EQ(tools::get_next_pruned_block_height(8192, 1000000, odd), 12288u);

  EXPECT_EQ(tools::get_next_unpruned_block_height(500000001, 500000001, 386), 500000001u);
  EXPECT_EQ(tools::get_next_unpruned_block_height(500000002, 500000003, 386), 500000002u);
  EXPECT_EQ(tools::get_next_unpruned_block_height(0, 500000002, 386), 0u);
  EXPECT_EQ(tools::get_next_unpruned_block_height(0, 500000001, 386), 8192u);
}

TEST(pruning, random_stripe_range)
{
  std::set<std::uint32_t> seen;
  for (int i = 0; i < 2000; ++i)
  {
    const std::uint32_t s = tools::get_random_stripe();
    ASSERT_GE(s, 1u);
    ASSERT_LE(s, 8u);
    seen.insert(s);
  }
  EXPECT_EQ(seen.size(), 8u);
}

// Every height agrees between the membership test and the two searches.
TEST(pruning, searches_agree_with_membership)
{
  const std::uint64_t chain = 200000;
  for (std::uint32_t log_stripes : {1u, 3u})
    for (std::uint32_t stripe = 1; stripe <= (1u << log_stripes); ++stripe)
    {
      const std::uint32_t seed = tools::make_pruning_seed(stripe, log_stripes);
      for (std::uint64_t h = 0; h + 5500 < chain; h += 997)
      {
        const std::uint64_t next = tools::get_next_unpruned_block_height(h, chain, seed);
        ASSERT_GE(next, h);
        ASSERT_TRUE(tools::has_unpruned_block(next, chain, seed));
        for (std::uint64_t k = h; k < next; k += 211)
          ASSERT_FALSE(tools::has_unpruned_block(k, chain, seed)) << seed << " " << k;
        const std::uint64_t end = tools::get_next_pruned_block_height(next, chain, seed);
        ASSERT_GT(end, next);
        for (std::uint64_t k = next; k < end; k += 211)
          ASSERT_TRUE(tools::has_unpruned_block(k, chain, seed)) << seed << " " << k;
      }
    }
}
