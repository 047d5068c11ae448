// How many rounds an M-of-N multisig key set-up takes.
#pragma once

#include <cstdint>

namespace multisig
{
// The key-exchange rounds (N - M + 1) plus the one round in which the signers check the
// result. REQUIRES: 1 <= threshold <= num_signers.
std::uint32_t multisig_setup_rounds_required(std::uint32_t num_signers, std::uint32_t threshold);
} // namespace multisig
