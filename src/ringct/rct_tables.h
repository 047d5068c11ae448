// Constant tables of the commitments: the mask-1 commitments of round amounts. The
// powers of two of H are declared with the other fixed keys in rctTypes.h.
#pragma once

#include <cstddef>

#include "ringct/rctTypes.h"

namespace rct {

struct zero_commitment
{
  qvx_amount amount;
  key commitment; // G + amount·H
};

inline constexpr std::size_t ZERO_COMMITMENT_ROWS = 173;
// Sorted by amount, ascending.
extern const zero_commitment zero_commitments[ZERO_COMMITMENT_ROWS];

} // namespace rct
