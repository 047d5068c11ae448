// The sweep's fee settling: how what is left after the fee is shared over the outputs, and
// how the rebuilds end, with a stand-in for the builder that reports what each build paid
// and needed; and the plan's hold on the stack pages its builders' secrets use.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "crypto/crypto_types.h"
#include "crypto/random.h"
#include "orvik/memwipe.h"
#include "orvik/mlocker.h"
#include "wallet/spend/tx_planning.h"
#include "zazorededa_basic/tx_checks.h"

namespace
{
using tools::planning::fee_of_build;
using u64s = std::vector<std::uint64_t>;

std::vector<zazorededa::tx_destination_entry> outputs_of(std::size_t n)
{
  std::vector<zazorededa::tx_destination_entry> d(n);
  for (auto& e : d)
    e.amount = 1;
  return d;
}

u64s amounts(const std::vector<zazorededa::tx_destination_entry>& d)
{
  u64s a;
  for (const auto& e : d)
    a.push_back(e.amount);
  return a;
}

std::string internal_error_of(const std::function<void()>& f)
{
  try
  {
    f();
  }
  catch (const tools::error::wallet_internal_error& e)
  {
    return e.what();
  }
  return "no exception";
}

TEST(sweep_fee_settling, shares_differ_by_at_most_one_the_first_taking_the_rest)
{
  struct row
  {
    std::size_t outputs;
    std::uint64_t available, needed;
    u64s shares;
  };
  const row rows[] = {
    {3, 1010, 1000, {4, 3, 3}},
    {3, 1012, 1000, {4, 4, 4}},
    {1, 5000, 1000, {4000}},
    {4, 1003, 1000, {1, 1, 1, 0}},
    {2, 1000, 1000, {0, 0}},
  };
  for (const row& r : rows)
  {
    SCOPED_TRACE(r.outputs);
    auto dsts = outputs_of(r.outputs);
    std::uint64_t needed = r.needed;
    std::vector<u64s> seen;
    tools::planning::settle_sweep_fee(dsts, r.available, needed, 0, [&] {
      seen.push_back(amounts(dsts));
      return fee_of_build{r.needed, r.needed};
    });
    ASSERT_EQ(1u, seen.size()); // a fee met by the first rebuild ends the rebuilds
    EXPECT_EQ(r.shares, seen[0]);
    EXPECT_EQ(r.shares, amounts(dsts));
  }
}

TEST(sweep_fee_settling, the_rebuilds_follow_a_growing_fee_until_it_is_paid)
{
  auto dsts = outputs_of(2);
  std::uint64_t needed = 100;
  std::vector<u64s> seen;
  // Each build pays the fee it was given; the first two need a little more.
  const u64s next_needed = {110, 115, 115};
  tools::planning::settle_sweep_fee(dsts, 1000, needed, 90, [&] {
    const std::uint64_t paid = needed;
    seen.push_back(amounts(dsts));
    return fee_of_build{paid, next_needed[seen.size() - 1]};
  });
  EXPECT_EQ((std::vector<u64s>{{450, 450}, {445, 445}, {443, 442}}), seen);
  EXPECT_EQ(115u, needed);
}

// Without a bound, a fee that is never met rebuilt for ever.
TEST(sweep_fee_settling, a_fee_still_short_after_ten_rebuilds_fails)
{
  auto dsts = outputs_of(1);
  std::uint64_t needed = 100;
  std::size_t builds = 0;
  const std::string what = internal_error_of([&] {
    tools::planning::settle_sweep_fee(dsts, 1000000, needed, 0, [&] {
      ++builds;
      return fee_of_build{needed, needed + 1};
    });
  });
  EXPECT_EQ("Too many attempts to raise pending tx fee to level of needed fee", what);
  EXPECT_EQ(10u, builds);
}

// The fee used to be taken from what was available unchecked: a fee grown past it wrapped
// the shares to nearly 2^64 each.
TEST(sweep_fee_settling, a_fee_grown_past_what_is_available_fails_before_any_share)
{
  struct row
  {
    std::uint64_t available, first_needed, grown;
    std::size_t builds;
  };
  const row rows[] = {{1000, 1001, 0, 0}, {1000, 990, 1010, 1}, {1000, 990, 1000, 2}};
  for (const row& r : rows)
  {
    SCOPED_TRACE(r.first_needed);
    auto dsts = outputs_of(3);
    std::uint64_t needed = r.first_needed;
    std::size_t builds = 0;
    std::uint64_t largest = 0;
    const std::string what = internal_error_of([&] {
      tools::planning::settle_sweep_fee(dsts, r.available, needed, 0, [&] {
        ++builds;
        for (const auto& d : dsts)
          largest = std::max(largest, d.amount);
        // The second build of the third row needs more than there is.
        return fee_of_build{0, builds == 1 && r.grown ? r.grown : r.available + 1};
      });
    });
    EXPECT_EQ("Transaction cannot pay for itself", what);
    EXPECT_EQ(r.builds, builds);
    EXPECT_LE(largest, r.available);
  }
}

TEST(planner_fees, fee_of_a_built_transaction)
{
  zazorededa::transaction tx;
  tx.version = 1;
  const std::uint64_t w = zazorededa::get_transaction_weight(tx, 2000);
  EXPECT_EQ(2000u, w); // a version-1 transaction weighs its size
  struct row
  {
    bool per_byte;
    std::size_t blob;
    std::uint64_t base, mask, fee;
  };
  const row rows[] = {
    {true, 2000, 20, 10000, 40000}, {true, 2001, 20, 10000, 50000}, {true, 1999, 3, 1, 5997},
    {false, 1024, 200000, 1, 200000}, {false, 1025, 200000, 1, 400000}, {false, 1, 7, 1, 7},
  };
  for (const row& r : rows)
  {
    SCOPED_TRACE(r.blob);
    EXPECT_EQ(r.fee, tools::planning::fee_needed_by(tx, r.blob, r.per_byte, r.base, r.mask));
  }
}

// A secret in a frame below the hold's, as a builder's would be: the objects that hold its
// page while it lives (the hold's too where that page was held already), and where it was.
__attribute__((noinline)) std::size_t holders_of_a_deeper_secrets_page(const void** where)
{
  crypto::secret_key secret;
  crypto::generate_random_bytes_thread_safe(sizeof(secret.data), reinterpret_cast<std::uint8_t*>(secret.data));
  const std::size_t holders = orvik::mlocker::get_page_lock_count(&secret);
  *where = &secret;
  memwipe(&secret, sizeof(secret));
  return holders;
}

// The fewest and the most holders over the pages of [area, area + size).
std::pair<std::size_t, std::size_t> holders_over(const void* area, std::size_t size)
{
  const std::size_t page = orvik::mlocker::get_page_size();
  const std::uintptr_t first = reinterpret_cast<std::uintptr_t>(area) / page;
  const std::uintptr_t last = (reinterpret_cast<std::uintptr_t>(area) + size - 1) / page;
  std::pair<std::size_t, std::size_t> range{std::numeric_limits<std::size_t>::max(), 0};
  for (std::uintptr_t p = first; p <= last; ++p)
  {
    const std::size_t n = orvik::mlocker::get_page_lock_count(reinterpret_cast<const void*>(p * page));
    range = {std::min(range.first, n), std::max(range.second, n)};
  }
  return range;
}

// Pages of this thread's own stack are asked one by one: the process-wide counts move with
// whatever other threads lock meanwhile.
TEST(stack_pages_hold, deeper_secrets_find_their_page_locked_and_all_is_released)
{
  ASSERT_GT(orvik::mlocker::get_page_size(), 0u);
  const void* secret_at = nullptr;
  const void* area = nullptr;
  std::size_t size = 0;
  {
    const tools::planning::stack_pages_hold hold;
    area = hold.area();
    size = hold.size();
    ASSERT_GE(size, tools::planning::stack_pages_hold::area_size);
    EXPECT_GE(holders_over(area, size).first, 1u);
    // The secret's page is one of the held ones: the hold and the secret hold it.
    EXPECT_EQ(2u, holders_of_a_deeper_secrets_page(&secret_at));
    const std::uintptr_t at = reinterpret_cast<std::uintptr_t>(secret_at);
    EXPECT_TRUE(at >= reinterpret_cast<std::uintptr_t>(area) && at < reinterpret_cast<std::uintptr_t>(area) + size);
    EXPECT_EQ(1u, orvik::mlocker::get_page_lock_count(secret_at));
  }
  EXPECT_EQ(0u, holders_over(area, size).second);
  EXPECT_EQ(0u, orvik::mlocker::get_page_lock_count(secret_at));
  // Without a hold the same secret holds its page alone.
  EXPECT_EQ(1u, holders_of_a_deeper_secrets_page(&secret_at));
  EXPECT_EQ(0u, orvik::mlocker::get_page_lock_count(secret_at));
}
} // namespace
