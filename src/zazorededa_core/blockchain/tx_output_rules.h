// The output rules with the grandfathered ids as a parameter, so that tests can reach
// the grandfathering branch; the chain's own list is empty in effect (see the unit).
#pragma once

#include <cstdint>

#include "crypto/crypto_types.h"
#include "orvik/span.h"
#include "zazorededa_basic/tx_block.h"
#include "zazorededa_basic/verification_context.h"

namespace zazorededa {

bool check_tx_outputs_grandfathering(const transaction& tx, tx_verification_context& tvc, std::uint8_t hf,
                                     orvik::span<const crypto::hash> grandfathered);

} // namespace zazorededa
