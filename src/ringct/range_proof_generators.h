// The generator points of both range proofs, written by tools/gen_generator_tables.py from
// the integer models. Affine coordinates load with two field decodings and one product per
// point, where deriving one costs the curve map, an encoding and a decompression. The
// tables are in range_proof_generator_tables.cpp; the range-proof tests check every entry
// against the derivation and the file against the script.
#pragma once

#include <cstddef>
#include <vector>

#include "crypto/crypto-ops.h"
#include "ringct/multiexp.h"
#include "ringct/rctTypes.h"

namespace rct {

inline constexpr std::size_t GENERATOR_TABLE_POINTS = 2048;
// 64 hex digits of x, 64 of y, and the terminator.
inline constexpr std::size_t GENERATOR_TEXT_CHARS = 129;

// Entry idx is the point of derivation index idx (Hi(i) at 2i, Gi(i) at 2i + 1).
extern const char bulletproof_plus_generator_text[GENERATOR_TABLE_POINTS][GENERATOR_TEXT_CHARS];
extern const char bulletproof_generator_text[GENERATOR_TABLE_POINTS][GENERATOR_TEXT_CHARS];

// The point of one table entry, in the running field layout (Z = 1). False when the entry is
// not 128 hex digits of two coordinates below 2^255; whether it is on the curve is the tests'.
bool load_generator(const char (&text)[GENERATOR_TEXT_CHARS], ge_p3& out);

// Hi(i) from entry 2i and Gi(i) from entry 2i + 1, for i below pairs: loaded from the table,
// or, when derive is given, decoded from derive(idx) (the checks of the table, the bench).
// Returns the failure's message, or nullptr.
const char* generator_pairs(const char (&table)[GENERATOR_TABLE_POINTS][GENERATOR_TEXT_CHARS], std::size_t pairs,
                            key (*derive)(std::size_t idx), std::vector<ge_p3>& Hi, std::vector<ge_p3>& Gi);

// Zero-scalar terms Gi(0), Hi(0), Gi(1), Hi(1), ...: the generator list the caches cover.
std::vector<MultiexpData> generator_terms(const std::vector<ge_p3>& Gi, const std::vector<ge_p3>& Hi);

} // namespace rct
