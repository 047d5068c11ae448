// Random scalars of the curve group, drawn from the process random generator. They need
// the scalar arithmetic, so they live in crypto, above the generator itself.
#pragma once

#include "crypto/random.h"

namespace crypto {

// A scalar uniform over 1 .. l - 1, by rejection sampling.
void random32_unbiased(unsigned char* bytes);

namespace detail {
// True when the 32 little-endian bytes are below 15 l, the rejection bound of scalars.
// Exposed for tests.
bool below_rejection_limit(const unsigned char* v);
} // namespace detail

} // namespace crypto
