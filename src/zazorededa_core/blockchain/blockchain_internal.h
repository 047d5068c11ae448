// Small helpers shared by the manager's units; not for other callers.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>

#include "orvik/debug_lock_sleep.h"
#include "zazorededa_basic/difficulty.h"
#include "zazorededa_basic/emission_amounts.h"
#include "zazorededa_basic/tvrl_policy_counters.h"

namespace zazorededa {
namespace blockchain_detail {

// The first major version whose blocks are hashed with RandomX.
constexpr std::uint8_t FIRST_RANDOMX_VERSION = 12;

// Tests widen race windows at the manager's lock sites with a process-wide delay.
inline void sleep_for_test_lock_delay()
{
  const std::uint32_t ms = orvik::debug::g_test_dbg_lock_sleep;
  if (ms != 0)
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

inline std::string decimal_text(difficulty_type v)
{
  if (v == 0)
    return "0";
  std::string s;
  while (v != 0)
  {
    s.insert(s.begin(), char('0' + int(v % 10)));
    v /= 10;
  }
  return s;
}

// Carries the emission counters over one block of an alternative branch, so a template
// on that branch is paid what the branch has left. False for counters no chain can
// reach. The staking counters are never changed by a block here.
inline bool advance_counters_over_alt_block(tvrl_policy::counters& c, std::uint8_t block_major_version)
{
  constexpr std::uint64_t mined_cap = config::MINED_EMISSION_CAP;
  constexpr std::uint64_t staking_budget = 20000000000000000ull;
  constexpr std::uint64_t first_era_reward = 2000000000ull;
  constexpr std::uint64_t blocks_per_era = 2125000ull;
  constexpr int eras = 31;
  constexpr std::uint64_t safety_reward = 75000000ull;
  constexpr std::uint8_t safety_version = 17;

  if (c.original_mined > mined_cap || c.staking_issued > staking_budget ||
      c.staking_reserved > staking_budget - c.staking_issued)
    return false;
  if (c.original_mined < mined_cap)
  {
    std::uint64_t remaining = c.original_mined;
    std::uint64_t era_reward = first_era_reward;
    for (int era = 0; era < eras; ++era)
    {
      if (remaining < era_reward * blocks_per_era)
      {
        c.original_mined += std::min(era_reward, mined_cap - c.original_mined);
        return true;
      }
      remaining -= era_reward * blocks_per_era;
      era_reward >>= 1;
    }
    c.original_mined = mined_cap;
    return true;
  }
  if (block_major_version == safety_version)
  {
    if (c.safety_issued > UINT64_MAX - safety_reward)
      return false;
    c.safety_issued += safety_reward;
  }
  return true;
}

} // namespace blockchain_detail
} // namespace zazorededa
