#include "common/wide_arith.h"

#include <stdexcept>

void div128_64(std::uint64_t dividend_hi, std::uint64_t dividend_lo, std::uint64_t divisor,
               std::uint64_t* quotient_hi, std::uint64_t* quotient_lo,
               std::uint64_t* remainder_hi, std::uint64_t* remainder_lo)
{
  if (divisor == 0)
    throw std::overflow_error("Division by zero.");
  *quotient_hi = dividend_hi / divisor;
  std::uint64_t r = dividend_hi % divisor;
  std::uint64_t q = 0;
  // Long division of (r * 2^64 + lo) one bit at a time; r < divisor throughout,
  // and the bit shifted out of r stands for the 2^64 the subtraction absorbs.
  for (int bit = 63; bit >= 0; --bit)
  {
    const std::uint64_t carry = r >> 63;
    r = (r << 1) | ((dividend_lo >> bit) & 1);
    if (carry || r >= divisor)
    {
      r -= divisor;
      q |= std::uint64_t(1) << bit;
    }
  }
  *quotient_lo = q;
  if (remainder_hi)
    *remainder_hi = 0;
  if (remainder_lo)
    *remainder_lo = r;
}
