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

} // namespace rct
