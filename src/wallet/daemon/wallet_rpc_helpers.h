// Books of the calls a daemon charges for: the credit state shared by the
// wallet engine and its node proxy, and the check run after each paid call.
//
// The state has no lock of its own: every reader and writer holds the engine's
// daemon lock.
#pragma once

#include <cstdint>
#include <limits>
#include <string>

#include "orvik/log.h"

namespace tools
{
struct rpc_payment_state_t
{
  std::uint64_t credits = 0;                // balance as the daemon last reported it
  std::uint64_t expected_credits_spent = 0; // what the paid calls were expected to cost
  std::uint64_t discrepancy = 0;            // what they cost beyond that; saturates
  std::string top_hash;                     // of the last nonce submission's reply
  bool stale = true;                        // cached payment parameters must be fetched again
};

namespace rpc_cost_detail
{
// Truncates toward zero; a negative or not-a-number cost counts as 0 and one
// past the 64-bit range as the largest value, so the conversion is defined.
inline std::uint64_t whole_credits(double cost)
{
  if (!(cost > 0.0))
    return 0;
  if (cost >= 18446744073709551616.0)
    return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(cost);
}
} // namespace rpc_cost_detail

// Records one paid call: the reply's balance becomes ours, the expected cost
// (at least 1) is added to what was spent, and an over-charge to the discrepancy.
// category: the log category of the calling component.
inline void check_rpc_cost(rpc_payment_state_t& state, const char* call, std::uint64_t post_call_credits,
                           std::uint64_t pre_call_credits, double expected_cost, const char* category = "default")
{
  std::uint64_t expected = rpc_cost_detail::whole_credits(expected_cost);
  if (expected == 0)
    expected = 1;
  state.credits = post_call_credits;
  state.expected_credits_spent += expected;
  if (post_call_credits >= pre_call_credits)
    return;
  const std::uint64_t cost = pre_call_credits - post_call_credits;
  if (cost == expected)
  {
    LOG_DEBUG_CAT(category, "Call " << call << " cost " << cost << " credits");
    return;
  }
  LOG_WARNING_CAT(category, "Call " << call << " cost " << cost << " credits, expected " << expected);
  if (cost > expected)
  {
    const std::uint64_t excess = cost - expected;
    if (state.discrepancy > std::numeric_limits<std::uint64_t>::max() - excess)
    {
      LOG_ERROR_CAT(category, "Integer overflow in credit discrepancy calculation, setting to max");
      state.discrepancy = std::numeric_limits<std::uint64_t>::max();
    }
    else
      state.discrepancy += excess;
  }
}
} // namespace tools
