// Emission counters of the staking policy after a block, in atomic units, and the rules on
// them that the block reward, the chain's native road, its alternative-block counters, the
// staking writer and the policy store share.
#pragma once

#include <cstdint>
#include <limits>

#include "zazorededa_basic/emission_amounts.h"
#include "zazorededa_basic/emission_schedule.h"

namespace zazorededa {
namespace tvrl_policy {

struct counters
{
  std::uint64_t original_mined = 0;   // issued by the mined emission schedule
  std::uint64_t staking_issued = 0;   // staking rewards paid
  std::uint64_t staking_reserved = 0; // staking rewards promised to open locks
  std::uint64_t safety_issued = 0;    // issued by the safety reward
};

// original_mined within the mined cap, staking_issued within the budget and
// staking_reserved within what the budget has left: counters some chain can reach.
constexpr bool counters_valid(const counters& c)
{
  return c.original_mined <= config::MINED_EMISSION_CAP && c.staking_issued <= config::STAKING_BUDGET &&
         c.staking_reserved <= config::STAKING_BUDGET - c.staking_issued;
}

// What a block earns once the mined emission reached its cap: the safety reward. False,
// `reward` untouched, where adding it would carry safety_issued past 64 bits.
constexpr bool past_cap_reward(const counters& c, std::uint64_t& reward)
{
  if (c.safety_issued > std::numeric_limits<std::uint64_t>::max() - config::SAFETY_BLOCK_REWARD)
    return false;
  reward = config::SAFETY_BLOCK_REWARD;
  return true;
}

// The subsidy of the block after counters `c`: the schedule's reward below the cap, the
// safety reward at it. False, `subsidy` untouched, for counters no chain can reach or a
// safety reward that would overflow.
constexpr bool next_block_subsidy(const counters& c, std::uint64_t& subsidy)
{
  if (!counters_valid(c))
    return false;
  if (c.original_mined < config::MINED_EMISSION_CAP)
  {
    subsidy = mined_block_reward(c.original_mined);
    return true;
  }
  return past_cap_reward(c, subsidy);
}

} // namespace tvrl_policy
} // namespace zazorededa
