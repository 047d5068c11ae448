#include "multisig/multisig_rounds.h"

#include "multisig/multisig_check.h"

namespace multisig
{
std::uint32_t multisig_kex_rounds_required(std::uint32_t num_signers, std::uint32_t threshold)
{
  MULTISIG_CHECK(num_signers >= threshold, "num_signers must be >= threshold");
  MULTISIG_CHECK(threshold >= 1, "threshold must be >= 1");
  return num_signers - threshold + 1;
}

std::uint32_t multisig_setup_rounds_required(std::uint32_t num_signers, std::uint32_t threshold)
{
  return multisig_kex_rounds_required(num_signers, threshold) + 1;
}
} // namespace multisig
