// A peer's request for blocks by id, and the answer: the blocks found with their
// transactions (pruned or whole, as asked), the ids not found and the own chain height.
#pragma once

#include <cstdint>
#include <vector>

#include "crypto/hash.h"
#include "orvik/struct_init.h"
#include "zazorededa_basic/daemon_reply_entries.h"

namespace zazorededa {

struct NOTIFY_REQUEST_GET_OBJECTS
{
  struct request_t
  {
    std::vector<crypto::hash> blocks;
    bool prune = false;
  };
  using request = orvik::misc_utils::struct_init<request_t>;
};

struct NOTIFY_RESPONSE_GET_OBJECTS
{
  struct request_t
  {
    std::vector<block_complete_entry> blocks;
    std::vector<crypto::hash> missed_ids;
    std::uint64_t current_blockchain_height = 0;
  };
  using request = orvik::misc_utils::struct_init<request_t>;
};

} // namespace zazorededa
