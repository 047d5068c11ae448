// The credit books: expected costs, balances, over-charges and their saturation.
#include <gtest/gtest.h>

#include <limits>

#include "../../support/log_capture.h"
#include "wallet/daemon/wallet_rpc_helpers.h"

namespace {

constexpr std::uint64_t max64 = std::numeric_limits<std::uint64_t>::max();

struct cost_case
{
  const char* what;
  std::uint64_t discrepancy_before;
  std::uint64_t pre;
  std::uint64_t post;
  double expected_cost;
  std::uint64_t spent_added;
  std::uint64_t discrepancy_after;
  const char* line;  // expected log line ("" for none)
  const char* extra = nullptr; // a second line after it (may be left out)
};

const cost_case cost_cases[] = {
  {"half counts as one, exact", 0, 10, 9, 0.5, 1, 0, "default|DEBUG|Call c cost 1 credits"},
  {"large whole cost", 0, 30000, 5000, 25000.0, 25000, 0, "default|DEBUG|Call c cost 25000 credits"},
  {"fraction truncates", 0, 10, 9, 1.9, 1, 0, "default|DEBUG|Call c cost 1 credits"},
  {"zero counts as one", 0, 10, 10, 0.0, 1, 0, ""},
  {"unchanged balance", 7, 100, 100, 3.0, 3, 7, ""},
  {"balance rose", 7, 100, 150, 3.0, 3, 7, ""},
  {"over-charge", 0, 100, 95, 3.0, 3, 2, "default|WARNING|Call c cost 5 credits, expected 3"},
  {"under-charge", 4, 100, 98, 3.0, 3, 4, "default|WARNING|Call c cost 2 credits, expected 3"},
  {"saturates", max64 - 5, 100, 87, 3.0, 3, max64,
   "default|WARNING|Call c cost 13 credits, expected 3",
   "default|ERROR|Integer overflow in credit discrepancy calculation, setting to max"},
  {"stays saturated", max64, 100, 87, 3.0, 3, max64, "default|WARNING|Call c cost 13 credits, expected 3",
   "default|ERROR|Integer overflow in credit discrepancy calculation, setting to max"},
  {"exactly reaches max", max64 - 10, 100, 87, 3.0, 3, max64, "default|WARNING|Call c cost 13 credits, expected 3"},
  {"cost of 2^63 and more", 0, max64, 0, 9223372036854775808.0, 9223372036854775808ull,
   max64 - 9223372036854775808ull, "default|WARNING|Call c cost 18446744073709551615 credits, expected 9223372036854775808"},
  {"negative cost counts as one", 0, 10, 9, -4.0, 1, 0, "default|DEBUG|Call c cost 1 credits"},
  {"not a number counts as one", 0, 10, 9, std::numeric_limits<double>::quiet_NaN(), 1, 0,
   "default|DEBUG|Call c cost 1 credits"},
  {"past the range saturates", 0, 10, 9, 1e30, max64, 0, "default|WARNING|Call c cost 1 credits, expected 18446744073709551615"},
};

} // namespace

TEST(rpc_accounting, check_rpc_cost_cases)
{
  for (const cost_case& c : cost_cases)
  {
    SCOPED_TRACE(c.what);
    log_capture logs("default:DEBUG");
    tools::rpc_payment_state_t s;
    s.credits = c.pre;
    s.expected_credits_spent = 40;
    s.discrepancy = c.discrepancy_before;
    tools::check_rpc_cost(s, "c", c.post, c.pre, c.expected_cost);
    EXPECT_EQ(c.post, s.credits);
    EXPECT_EQ(40 + c.spent_added, s.expected_credits_spent);
    EXPECT_EQ(c.discrepancy_after, s.discrepancy);
    const auto lines = logs.lines();
    const bool two = c.extra && *c.extra;
    if (*c.line)
    {
      ASSERT_EQ(two ? 2u : 1u, lines.size());
      EXPECT_EQ(c.line, lines[0]);
      if (two)
      {
        EXPECT_EQ(c.extra, lines[1]);
      }
    }
    else
      EXPECT_TRUE(lines.empty()) << lines.front();
  }
}

TEST(rpc_accounting, logs_under_the_callers_category)
{
  log_capture logs("serialization:DEBUG,default:DEBUG");
  tools::rpc_payment_state_t s;
  tools::check_rpc_cost(s, "get_info", 0, 4, 1.0, "serialization");
  const auto lines = logs.lines();
  ASSERT_EQ(1u, lines.size());
  EXPECT_EQ("serialization|WARNING|Call get_info cost 4 credits, expected 1", lines[0]);
}

TEST(rpc_accounting, a_new_state_is_empty_and_stale)
{
  const tools::rpc_payment_state_t s;
  EXPECT_EQ(0u, s.credits);
  EXPECT_EQ(0u, s.expected_credits_spent);
  EXPECT_EQ(0u, s.discrepancy);
  EXPECT_TRUE(s.top_hash.empty());
  EXPECT_TRUE(s.stale);
}
