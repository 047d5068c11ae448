// How many rounds an M-of-N multisig key set-up takes.
#pragma once

#include <cstdint>

namespace multisig
{
// The key-exchange rounds, N - M + 1. Throws std::runtime_error ("num_signers must be >=
// threshold", "threshold must be >= 1"); the signer-count limits are the account's.
std::uint32_t multisig_kex_rounds_required(std::uint32_t num_signers, std::uint32_t threshold);

// The key-exchange rounds plus the one round in which the signers check the result,
// N - M + 2. Same failures.
std::uint32_t multisig_setup_rounds_required(std::uint32_t num_signers, std::uint32_t threshold);
} // namespace multisig
