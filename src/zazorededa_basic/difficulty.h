// Proof-of-work test (does a 32-byte hash meet a difficulty?) and the
// retargeting that sets the difficulty of the next block.
//
// A hash is read as an unsigned 256-bit little-endian number H (four 64-bit
// little-endian words, word 0 least significant). It meets difficulty D exactly
// when H * D < 2^256. The functions are pure and keep no state.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "crypto/crypto_types.h"

namespace zazorededa {

// Unsigned 128-bit; arithmetic wraps modulo 2^128. Low word = the value's low 64 bits.
typedef unsigned __int128 difficulty_type;

inline std::uint64_t difficulty_low(const difficulty_type& d) { return std::uint64_t(d); }
inline std::uint64_t difficulty_high(const difficulty_type& d) { return std::uint64_t(d >> 64); }

// Chooses the 64-bit test when the difficulty's high word is zero, the wide one otherwise.
bool check_hash(const crypto::hash& hash, const difficulty_type& difficulty);
// Allocation-free; rejects most hashes after one multiplication by the top word.
bool check_hash_64(const crypto::hash& hash, std::uint64_t difficulty);
// The same test in wide arithmetic, for any 128-bit difficulty; no fast path.
bool check_hash_128(const crypto::hash& hash, const difficulty_type& difficulty);

// Difficulty of the next block from the timestamps and cumulative difficulties
// of recent blocks, oldest first, and the target seconds per block. 0 means no
// valid difficulty. The vectors are taken by value: the caller's stay as they are.
//
// Standard form: keeps the first 720 entries, sorts the timestamps and drops up
// to 60 outliers at each end (an odd surplus one more at the start). Vectors of
// different lengths give 0.
difficulty_type next_difficulty(std::vector<std::uint64_t> timestamps,
                                std::vector<difficulty_type> cumulative_difficulties, std::uint64_t target_seconds);
// Keeps the last 60 entries and cuts to 50; 0 for different lengths, a target
// of 0, or cumulative difficulties that do not strictly increase.
difficulty_type next_difficulty_fast_experimental(std::vector<std::uint64_t> timestamps,
                                                  std::vector<difficulty_type> cumulative_difficulties,
                                                  std::uint64_t target_seconds);
// The standard form over 64-bit difficulties; 0 when an intermediate overflows.
std::uint64_t next_difficulty_64(std::vector<std::uint64_t> timestamps,
                                 std::vector<std::uint64_t> cumulative_difficulties, std::uint64_t target_seconds);

// "0x" and lowercase hex digits without leading zeros; zero is "0x0".
std::string hex(difficulty_type value);

} // namespace zazorededa
