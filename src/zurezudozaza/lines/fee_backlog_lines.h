// What the fee command prints for the pool backlog: the sizes of a typical transaction
// under each fee rule, and one line per priority from the estimated block counts.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace zazorededa {

struct typical_tx_size
{
  const char* unit_word;       // what the base fee is charged per
  std::uint64_t min_weight;
  std::uint64_t max_weight;    // the largest transaction of the same charged size
  std::uint64_t charged_size;  // in unit_word units
};

// per_byte: the per-byte fee rules are in force.
typical_tx_size typical_tx_size_for(bool per_byte);

// One line per priority 1, 2, ...: each pair is (blocks at max_weight, blocks at
// min_weight) for that priority's fee. default_priority is the wallet's priority setting
// (0 marks priority 2).
std::vector<std::string> backlog_lines(const std::vector<std::pair<std::uint64_t, std::uint64_t>>& blocks,
                                       std::uint32_t default_priority);

} // namespace zazorededa
