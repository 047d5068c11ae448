// Test access to the generator state. Not for program code.
#pragma once

#include "crypto/keccak.h"

namespace crypto {
namespace detail {
// REQUIRES: get_random_lock() held.
keccak_state& random_state();
} // namespace detail
} // namespace crypto
