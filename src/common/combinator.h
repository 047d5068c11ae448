#pragma once

#include <cstdint>

namespace tools {

// n choose k in 64-bit arithmetic; products beyond 64 bits wrap, so keep n small.
// Throws std::runtime_error("k must not be greater than n") when k > n.
std::uint64_t combinations_count(std::uint32_t k, std::uint32_t n);

} // namespace tools
