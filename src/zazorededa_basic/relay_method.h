// How a pool transaction arrived or was last sent; stored in one byte. Higher values
// supersede lower ones.
#pragma once

#include <cstdint>

namespace zazorededa {

enum class relay_method : std::uint8_t
{
  not_relayed = 0,
  local = 1,
  forwarded = 2,
  embargoed = 3,
  broadcast = 4,
  in_block = 5,
};

} // namespace zazorededa
