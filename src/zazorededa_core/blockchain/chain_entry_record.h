// The chain-entry answer a node sends a peer that asked how their chains relate: the
// split point, the own chain's height and work, and the ids (with weights) of the own
// main chain from the split point up.
#pragma once

#include <cstdint>
#include <list>
#include <vector>

#include "crypto/hash.h"
#include "orvik/struct_init.h"

namespace zazorededa {

struct NOTIFY_RESPONSE_CHAIN_ENTRY
{
  struct request_t
  {
    std::uint64_t start_height = 0;
    std::uint64_t total_height = 0;
    std::uint64_t cumulative_difficulty = 0;       // low 64 bits
    std::uint64_t cumulative_difficulty_top64 = 0; // high 64 bits
    std::vector<crypto::hash> m_block_ids;
    std::vector<std::uint64_t> m_block_weights;
  };
  using request = orvik::misc_utils::struct_init<request_t>;
};

} // namespace zazorededa
