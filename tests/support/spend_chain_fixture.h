// What the spendable test chain holds, for the suites that start the test node on it:
// its accounts (keys from fixed seeds), the heights of its signed transactions, and
// where the fixture step leaves the store.
#pragma once

#include <cstdint>

namespace spend_chain {

// Every coinbase pays the miner account; the signed transactions pay the recipient.
constexpr std::uint64_t miner_seed = 0x6d696e6572303031ull;
constexpr std::uint64_t recipient_seed = 0x7061796565303031ull;

// Spends of the miner's coinbases are carried by these two blocks.
constexpr std::uint64_t first_spend_height = 1000;
constexpr std::uint64_t second_spend_height = 1001;

// The chain clock's start (block 1 comes one spacing later) and the spacing of blocks: the
// chain ends far in the past, so the node's own blocks, stamped with the wall clock, follow on.
constexpr std::uint64_t first_block_time = 1600000000;
constexpr std::uint64_t block_spacing = 120;

// Inside the fixture folder: the node's data folder layout (fake/lmdb), a description of
// the chain, the state of the test transaction builder that made it (miner and recipient
// accounts, in that order), and the marker written last.
constexpr const char* store_subfolder = "fake";
constexpr const char* description_file = "chain.json";
constexpr const char* builder_state_file = "builder_state.bin";
constexpr const char* marker_file = "complete";

} // namespace spend_chain
