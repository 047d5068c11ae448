// How a wallet's background synchronisation protects its cache, as the keys file stores it.
// Apart from the engine so that the shell can name the setting without the engine's header;
// the engine names it tools::vivero2::BackgroundSyncType.
#pragma once

#include <cstdint>

namespace tools
{
enum BackgroundSyncType : std::int32_t
{
  BackgroundSyncOff = 0,
  BackgroundSyncReusePassword = 1,
  BackgroundSyncCustomPassword = 2,
};
} // namespace tools
