// One pool transaction as handed to the pool-event listener.
#pragma once

#include <cstdint>

#include "crypto/crypto_types.h"
#include "zazorededa_basic/tx_block.h"

namespace zazorededa {

struct txpool_event
{
  transaction tx;
  crypto::hash hash{};
  std::uint64_t blob_size = 0;
  std::uint64_t weight = 0;
  bool just_broadcast = false;
};

} // namespace zazorededa
