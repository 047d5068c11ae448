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
  constexpr std::uint8_t safety_version = 17;

  if (!tvrl_policy::counters_valid(c))
    return false;
  // Past the cap only a block of the safety version is paid.
  if (c.original_mined >= config::MINED_EMISSION_CAP && block_major_version != safety_version)
    return true;
  std::uint64_t subsidy = 0;
  return tvrl_policy::add_next_block_subsidy(c, subsidy);
}

} // namespace blockchain_detail
} // namespace zazorededa
