// Pruning seed arithmetic shared by the chain side.
//
// The chain is cut into stripes of 4096 blocks numbered cyclically 1 to
// 2^log_stripes; a pruned node keeps the prunable data of one stripe number plus
// the last 5500 blocks (the tip). Seed bits 0-6 hold the kept stripe minus one,
// bits 7-9 log_stripes; seed 0 is an unpruned node that keeps everything.
#pragma once

#include <cstdint>

#include "crypto/random.h"

namespace tools {

constexpr std::uint32_t PRUNING_STRIPE_SIZE = 4096;
constexpr std::uint32_t PRUNING_LOG_STRIPES = 3;
constexpr std::uint32_t PRUNING_TIP_BLOCKS = 5500;
constexpr std::uint32_t PRUNING_SEED_LOG_STRIPES_MAX = 7;
constexpr std::uint64_t PRUNING_HEIGHT_LIMIT = 500000001;

// 1-based stripe of block_height, 0 inside the tip.
std::uint32_t get_pruning_stripe(std::uint64_t block_height, std::uint64_t blockchain_height,
                                 std::uint32_t log_stripes);
bool has_unpruned_block(std::uint64_t block_height, std::uint64_t blockchain_height, std::uint32_t pruning_seed);
// Throws std::runtime_error ("log_stripes out of range", "stripe out of range").
std::uint32_t make_pruning_seed(std::uint32_t stripe, std::uint32_t log_stripes);
// The seed keeping the stripe of block_height; 0 inside the tip.
std::uint32_t get_pruning_seed(std::uint64_t block_height, std::uint64_t blockchain_height,
                               std::uint32_t log_stripes);
// Smallest height >= block_height that a node with this seed keeps.
std::uint64_t get_next_unpruned_block_height(std::uint64_t block_height, std::uint64_t blockchain_height,
                                             std::uint32_t pruning_seed);
// Next height >= block_height where such a node's run of kept blocks ends;
// blockchain_height when it keeps everything from block_height on.
std::uint64_t get_next_pruned_block_height(std::uint64_t block_height, std::uint64_t blockchain_height,
                                           std::uint32_t pruning_seed);

// A stripe from 1 to 8 drawn from the process random generator. Inline so
// that only its callers (which sit above the crypto layer) link that generator.
inline std::uint32_t get_random_stripe()
{
  std::uint8_t byte = 0;
  crypto::generate_random_bytes_thread_safe(1, &byte);
  return (byte & ((1u << PRUNING_LOG_STRIPES) - 1)) + 1;
}

} // namespace tools
