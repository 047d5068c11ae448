// The mined emission's halving schedule after the first block: eras of equal length at
// full reward, each paying half of the one before, then one block paying what is left of
// the cap; past the cap a fork block earns only the safety reward. The block reward, the
// staking writer, the chain's native road and its alternative-block counters all take the
// reward from here, so they cannot drift apart.
#pragma once

#include <cstdint>

#include "zazorededa_basic/emission_amounts.h"

namespace config {

constexpr std::uint64_t FIRST_ERA_BLOCK_REWARD = 2000000000ull;
// Blocks in every era at that era's full reward.
constexpr std::uint64_t BLOCKS_PER_ERA = 2125000ull;
constexpr unsigned ERA_COUNT = 31;
// What a fork block earns once the mined emission reached its cap.
constexpr std::uint64_t SAFETY_BLOCK_REWARD = 75000000ull;

} // namespace config

namespace zazorededa {

// Per-block reward of an era (truncated where the halving leaves a fraction).
constexpr std::uint64_t era_block_reward(unsigned era)
{
  return era < 64 ? config::FIRST_ERA_BLOCK_REWARD >> era : 0;
}

// Reward of the next block once `mined` coins were mined after the first block: its era's
// reward, never past the cap; after the last era the whole remainder at once. 0 at the cap.
constexpr std::uint64_t mined_block_reward(std::uint64_t mined)
{
  if (mined >= config::MINED_EMISSION_CAP)
    return 0;
  const std::uint64_t remaining = config::MINED_EMISSION_CAP - mined;
  for (unsigned era = 0; era < config::ERA_COUNT; ++era)
  {
    const std::uint64_t per_block = era_block_reward(era);
    const std::uint64_t era_amount = per_block * config::BLOCKS_PER_ERA;
    if (mined < era_amount)
      return per_block < remaining ? per_block : remaining;
    mined -= era_amount;
  }
  return remaining;
}

} // namespace zazorededa
