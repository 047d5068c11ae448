#include "common/pruning.h"

#include <stdexcept>

#include "orvik/log.h"

namespace tools {

namespace {

bool in_tip(std::uint64_t block_height, std::uint64_t blockchain_height)
{
  return block_height + PRUNING_TIP_BLOCKS >= blockchain_height;
}

std::uint32_t seed_log_stripes(std::uint32_t seed)
{
  return (seed >> 7) & PRUNING_SEED_LOG_STRIPES_MAX;
}

// Log stripes for the next-height searches: a zero field means the default.
std::uint32_t effective_log_stripes(std::uint32_t seed)
{
  const std::uint32_t l = seed_log_stripes(seed);
  return l ? l : PRUNING_LOG_STRIPES;
}

} // namespace

std::uint32_t get_pruning_stripe(std::uint64_t block_height, std::uint64_t blockchain_height,
                                 std::uint32_t log_stripes)
{
  if (in_tip(block_height, blockchain_height))
    return 0;
  return static_cast<std::uint32_t>((block_height / PRUNING_STRIPE_SIZE) & ((std::uint64_t(1) << log_stripes) - 1)) + 1;
}

bool has_unpruned_block(std::uint64_t block_height, std::uint64_t blockchain_height, std::uint32_t pruning_seed)
{
  if (pruning_seed == 0)
    return true;
  const std::uint32_t stripe = get_pruning_stripe(block_height, blockchain_height, seed_log_stripes(pruning_seed));
  return stripe == 0 || stripe == (pruning_seed & 0x7f) + 1;
}

std::uint32_t make_pruning_seed(std::uint32_t stripe, std::uint32_t log_stripes)
{
  if (log_stripes > PRUNING_SEED_LOG_STRIPES_MAX)
  {
    LOG_ERROR_CAT("default", "log_stripes out of range");
    throw std::runtime_error("log_stripes out of range");
  }
  if (stripe == 0 || stripe > (1u << log_stripes))
  {
    LOG_ERROR_CAT("default", "stripe out of range");
    throw std::runtime_error("stripe out of range");
  }
  return (log_stripes << 7) | (stripe - 1);
}

std::uint32_t get_pruning_seed(std::uint64_t block_height, std::uint64_t blockchain_height,
                               std::uint32_t log_stripes)
{
  const std::uint32_t stripe = get_pruning_stripe(block_height, blockchain_height, log_stripes);
  if (stripe == 0)
    return 0;
  return make_pruning_seed(stripe, log_stripes);
}

std::uint64_t get_next_unpruned_block_height(std::uint64_t block_height, std::uint64_t blockchain_height,
                                             std::uint32_t pruning_seed)
{
  if (block_height > PRUNING_HEIGHT_LIMIT)
  {
    LOG_ERROR_CAT("default", "block_height too large");
    return block_height;
  }
  if (blockchain_height > PRUNING_HEIGHT_LIMIT)
  {
    LOG_ERROR_CAT("default", "blockchain_height too large");
    return block_height;
  }
  if (pruning_seed == 0 || in_tip(block_height, blockchain_height))
    return block_height;

  const std::uint32_t l = effective_log_stripes(pruning_seed);
  const std::uint64_t mask = (std::uint64_t(1) << l) - 1;
  const std::uint64_t kept = pruning_seed & 0x7f;
  const std::uint64_t stripe_index = block_height / PRUNING_STRIPE_SIZE;
  const std::uint64_t block_stripe = stripe_index & mask;
  if (block_stripe == kept)
    return block_height;

  const std::uint64_t cycle = stripe_index >> l;
  const std::uint64_t h = (block_stripe > kept ? cycle + 1 : cycle) * (PRUNING_STRIPE_SIZE << l) + kept * PRUNING_STRIPE_SIZE;
  if (h + PRUNING_TIP_BLOCKS > blockchain_height)
    return blockchain_height - PRUNING_TIP_BLOCKS;
  return h;
}

std::uint64_t get_next_pruned_block_height(std::uint64_t block_height, std::uint64_t blockchain_height,
                                           std::uint32_t pruning_seed)
{
  if (pruning_seed == 0 || in_tip(block_height, blockchain_height))
    return blockchain_height;
  const std::uint32_t l = effective_log_stripes(pruning_seed);
  const std::uint64_t mask = (std::uint64_t(1) << l) - 1;
  const std::uint64_t kept = pruning_seed & 0x7f;
  const std::uint64_t block_stripe = (block_height / PRUNING_STRIPE_SIZE) & mask;
  if (block_stripe != kept)
    return block_height;
  const std::uint32_t next = static_cast<std::uint32_t>(((block_stripe + 1) & mask) + 1);
  return get_next_unpruned_block_height(block_height, blockchain_height, make_pruning_seed(next, l));
}

} // namespace tools
