// Which outputs a refresh scans for, as the keys file stores it.
// Apart from the engine so that the shell can name the setting without the engine's header;
// the engine names it tools::vivero2::RefreshType.
#pragma once

#include <cstdint>

namespace tools
{
enum RefreshType : std::int32_t
{
  scan_all_outputs = 0,
  scan_coinbase_optimized = 1,
  scan_without_coinbase = 2,
  default_refresh_type = scan_coinbase_optimized,
};
} // namespace tools
