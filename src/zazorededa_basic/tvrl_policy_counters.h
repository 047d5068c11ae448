// Emission counters of the staking policy after a block, in atomic units, and the rules on
// them that the block reward, the chain store, the chain's native road, its alternative-block
// counters, the staking writer and the policy store share.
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

// The mined emission up to a legacy block, from the coins its chain generated: all of them
// but the first block's. False, `original_mined` untouched, past the mined cap, which is
// also where the difference lands when wrapping below the first block's coins.
constexpr bool legacy_original_mined(std::uint64_t generated_coins, std::uint64_t& original_mined)
{
  const std::uint64_t mined = generated_coins - config::FIRST_BLOCK_COINS;
  if (mined > config::MINED_EMISSION_CAP)
    return false;
  original_mined = mined;
  return true;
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

// Pays the block after counters `c`: its subsidy as next_block_subsidy gives it, counted in
// original_mined below the cap (the last era's remainder brings it to the cap exactly) and
// in safety_issued at it. False, `c` and `subsidy` untouched, where next_block_subsidy refuses.
constexpr bool add_next_block_subsidy(counters& c, std::uint64_t& subsidy)
{
  std::uint64_t paid = 0;
  if (!next_block_subsidy(c, paid))
    return false;
  if (c.original_mined < config::MINED_EMISSION_CAP)
    c.original_mined += paid;
  else
    c.safety_issued += paid;
  subsidy = paid;
  return true;
}

} // namespace tvrl_policy
} // namespace zazorededa
