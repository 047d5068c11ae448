// Pieces of the single-transfer display, which the history shares: the payment-ID text,
// a destination's address text and how long an incoming payment stays locked.
#pragma once

#include <cstdint>
#include <string>

#include "crypto/hash.h"
#include "zazorededa_basic/tx_destination_entry.h"
#include "zazorededa_basic/zazorededa_config.h"

namespace zazorededa {

// 64 hexadecimal digits, or the first 16 when the rest are all zero.
std::string payment_id_text(const crypto::hash& payment_id);

// The text the sender typed, else the integrated address with the first 8 bytes of
// payment_id when the destination was one, else its standard or subaddress text.
std::string destination_text(network_type nettype, const tx_destination_entry& destination,
                             const crypto::hash& payment_id);

// Unlock times up to this value are block heights, above it times.
constexpr std::uint64_t last_unlock_height = 499999999;

// The lock line of a payment at block_height whose unlock time is a height, with the
// chain at chain_height and the last block reward given.
std::string height_lock_text(std::uint64_t unlock_time, std::uint64_t block_height, std::uint64_t amount,
                             std::uint64_t chain_height, std::uint64_t block_reward);
// The lock line for an unlock time that is a time; now is the daemon's adjusted time.
std::string time_lock_text(std::uint64_t unlock_time, std::uint64_t now);

} // namespace zazorededa
