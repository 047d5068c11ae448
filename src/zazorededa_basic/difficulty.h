// Proof-of-work test: does a 32-byte hash meet a difficulty?
//
// A hash is read as an unsigned 256-bit little-endian number H (four 64-bit
// little-endian words, word 0 least significant). It meets difficulty D exactly
// when H * D < 2^256. The functions are pure and keep no state.
#pragma once

#include <cstdint>
#include <string>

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

// "0x" and lowercase hex digits without leading zeros; zero is "0x0".
std::string hex(difficulty_type value);

} // namespace zazorededa
