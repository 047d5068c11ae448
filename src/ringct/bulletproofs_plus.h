// Aggregate Bulletproof+ range proofs over 1 to 16 amounts in [0, 2^64) (RingCT type 6),
// and their batch verification as one multi-exponentiation.
//
// The prover is NOT constant time: its multi-exponentiations skip zero digits and empty
// buckets, so timing depends on the bit vectors of the amounts. Keep it out of
// constant-time checks and do not treat its timing as secret-safe.
//
// Published points are one eighth of the points they stand for; the verifier multiplies
// them by 8. Prover failures log under "bulletproof_plus" and throw std::runtime_error;
// verification logs the reason and returns false, except that a proof point which does
// not decode throws (callers that want a plain answer catch it).
#pragma once

#include <cstdint>
#include <vector>

#include "ringct/rctTypes.h"

namespace rct {

// sv: amount scalars (each below 2^64), gamma: canonical masks, same length 1 to 16.
BulletproofPlus bulletproof_plus_PROVE(const keyV& sv, const keyV& gamma);
BulletproofPlus bulletproof_plus_PROVE(const key& sv, const key& gamma);
BulletproofPlus bulletproof_plus_PROVE(const std::vector<std::uint64_t>& v, const keyV& gamma);
BulletproofPlus bulletproof_plus_PROVE(std::uint64_t v, const key& gamma);

// True when every proof of the batch is valid; an empty batch is true.
bool bulletproof_plus_VERIFY(const std::vector<const BulletproofPlus*>& proofs);
bool bulletproof_plus_VERIFY(const std::vector<BulletproofPlus>& proofs);
bool bulletproof_plus_VERIFY(const BulletproofPlus& proof);

} // namespace rct
