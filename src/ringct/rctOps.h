// Key arithmetic over rct::key. Points are decoded with a fixed failure: a key that is
// not a point encoding makes the operation log a warning under "ringct" and throw
// std::runtime_error("ge_frombytes_vartime failed at <line>") before writing anything.
// Scalars are taken as given; callers pass reduced ones.
#pragma once

#include "ringct/rctTypes.h"

namespace rct {

// a·P.
void scalarmultKey(key& aP, const key& P, const key& a);
key scalarmultKey(const key& P, const key& a);

// mask·G + amount·H, the amount read as a little-endian scalar.
key commit(qvx_amount amount, const key& mask);

// The commitment of an amount with mask 1: G + amount·H. Computed every time;
// a table of round amounts would only save time.
key zeroCommit(qvx_amount amount);

// Keccak-256 of the key's 32 bytes, reduced modulo the group order.
key hash_to_scalar(const key& k);

} // namespace rct
