// The median of a list, shared by the chain side and the wallet's transaction checks.
#pragma once

#include <algorithm>
#include <type_traits>
#include <vector>

namespace orvik {
namespace misc_utils {

// Sorts v in place (except for one entry). 0 for an empty list; for an even count the
// rounded-down mean of the two middle values, formed without overflowing.
template <class T>
T median(std::vector<T>& v)
{
  static_assert(std::is_unsigned<T>::value, "the median is taken of unsigned values");
  const std::size_t n = v.size();
  if (n == 0)
    return T(0);
  if (n == 1)
    return v[0];
  std::sort(v.begin(), v.end());
  const std::size_t m = n / 2;
  if (n % 2 == 1)
    return v[m];
  const T a = v[m];
  const T b = v[m - 1];
  return a / 2 + b / 2 + ((a % 2) + (b % 2)) / 2;
}

} // namespace misc_utils
} // namespace orvik
