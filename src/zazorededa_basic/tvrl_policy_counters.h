// Emission counters of the staking policy after a block, in atomic units.
#pragma once

#include <cstdint>

namespace zazorededa {
namespace tvrl_policy {

struct counters
{
  std::uint64_t original_mined = 0;   // issued by the mined emission schedule
  std::uint64_t staking_issued = 0;   // staking rewards paid
  std::uint64_t staking_reserved = 0; // staking rewards promised to open locks
  std::uint64_t safety_issued = 0;    // issued by the safety reward
};

} // namespace tvrl_policy
} // namespace zazorededa
