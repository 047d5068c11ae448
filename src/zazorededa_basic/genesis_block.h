// Block 0 of a network, built from the network's genesis miner transaction (hex) and
// nonce, both constants of the network configuration.
#pragma once

#include <cstdint>
#include <string>

#include "zazorededa_basic/tx_block.h"

namespace zazorededa
{
// False (logged) when the text is not hex or not a transaction; b is reset first.
bool generate_genesis_block(block& b, const std::string& genesis_tx, std::uint32_t nonce);
} // namespace zazorededa
