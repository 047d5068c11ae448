// Free functions beside the engine's hash chain: the fork check of downloaded blocks, and
// putting detached block ids back.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>

#include "hardforks/hardforks.h"
#include "wallet/engine/vivero2.h"

namespace tools
{
void check_block_hard_fork_version(zazorededa::network_type nettype, std::uint8_t hf_version, std::uint64_t height,
                                   bool& wallet_is_outdated, bool& daemon_is_outdated);

// Appends the detached ids back; the chain must then have its size from before the detach.
void reattach_blockchain(hashchain& blockchain, vivero2::detached_blockchain_data& dbd);
} // namespace tools
