#include "common/combinator.h"

#include <stdexcept>

namespace tools {

std::uint64_t combinations_count(std::uint32_t k, std::uint32_t n)
{
  if (k > n)
    throw std::runtime_error("k must not be greater than n");
  std::uint64_t c = 1;
  for (std::uint64_t i = 1; i <= k; ++i)
  {
    c *= n + 1 - i;
    c /= i;
  }
  return c;
}

} // namespace tools
