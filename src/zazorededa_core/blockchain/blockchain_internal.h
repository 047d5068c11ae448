// Small helpers shared by the manager's units; not for other callers.
#pragma once

#include <chrono>
#include <string>
#include <thread>

#include "orvik/debug_lock_sleep.h"
#include "zazorededa_basic/difficulty.h"

namespace zazorededa {
namespace blockchain_detail {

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

} // namespace blockchain_detail
} // namespace zazorededa
