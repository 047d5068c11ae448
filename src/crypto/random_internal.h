// Test access to the generator state. Not for program code.
#pragma once

#include "crypto/keccak.h"

namespace crypto {
namespace detail {
// REQUIRES: get_random_lock() held.
keccak_state& random_state();
// True when the 32 little-endian bytes are below 15 l, the rejection bound of scalars.
bool below_rejection_limit(const unsigned char* v);
} // namespace detail
} // namespace crypto
