// 128-bit arithmetic helpers on pairs of 64-bit halves.
#pragma once

#include <cstdint>

// (dividend_hi * 2^64 + dividend_lo) / divisor. Both quotient halves are stored;
// the remainder where its pointers are not null (its high half is always 0).
// Throws std::overflow_error("Division by zero.") for a zero divisor.
// REQUIRES: quotient_hi and quotient_lo are not null.
void div128_64(std::uint64_t dividend_hi, std::uint64_t dividend_lo, std::uint64_t divisor,
               std::uint64_t* quotient_hi, std::uint64_t* quotient_lo,
               std::uint64_t* remainder_hi, std::uint64_t* remainder_lo);
