#include "multisig/multisig_rounds.h"

namespace multisig
{
std::uint32_t multisig_setup_rounds_required(std::uint32_t num_signers, std::uint32_t threshold)
{
  const std::uint32_t key_exchange_rounds = num_signers - threshold + 1;
  return key_exchange_rounds + 1;
}
} // namespace multisig
