// The 20-byte domain tag that opens every stake claim message, read by the signer and the
// verifier alike. It keeps claim signatures apart from every other signed hash; changing
// it would void every claim ever signed.
#pragma once

#include <array>
#include <cstdint>

namespace zazorededa::tvrl_staking {

constexpr std::array<std::uint8_t, 20> STAKE_CLAIM_DOMAIN_TAG = {'T', 'V', 'R', 'L', '-', 'S', 'T', 'A', 'K', 'E',
                                                                 '-', 'C', 'L', 'A', 'I', 'M', '-', 'V', '1', 0};

} // namespace zazorededa::tvrl_staking
