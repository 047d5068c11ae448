// Coordinates of a subaddress: account (major) and index within it (minor).
#pragma once

#include <cstdint>

namespace zazorededa {

struct subaddress_index
{
  std::uint32_t major;
  std::uint32_t minor;
  bool operator==(const subaddress_index& o) const { return major == o.major && minor == o.minor; }
  bool operator!=(const subaddress_index& o) const { return !(*this == o); }
  bool is_zero() const { return major == 0 && minor == 0; }
};

} // namespace zazorededa
