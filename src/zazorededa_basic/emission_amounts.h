// The emission, in atomic units, the same on every network: what the first block creates,
// the most that mining adds after it, and so the most coins there can be. The block reward,
// the chain store's emission counters and the staking writer all count from these. Kept out
// of the network constants' header, which nearly every unit includes.
#pragma once

#include <cstdint>

namespace config {

constexpr std::uint64_t FIRST_BLOCK_COINS = 1500000000000000ull;
constexpr std::uint64_t MINED_EMISSION_CAP = 8500000000000000ull;
// Coins in circulation never pass this; a reward that would is cut to reach it exactly.
constexpr std::uint64_t COIN_SUPPLY_CAP = FIRST_BLOCK_COINS + MINED_EMISSION_CAP;
// Every staking reward ever promised or paid stays within this, apart from the coins above.
constexpr std::uint64_t STAKING_BUDGET = 20000000000000000ull;

} // namespace config
