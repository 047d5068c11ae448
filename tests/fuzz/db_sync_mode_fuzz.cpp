// The "db-sync-mode" text an operator gives: either refused, or store flags and sync
// settings within their ranges, the same for the same text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "orvik/log.h"
#include "zazorededa_core/node/zazorededa_core.h"
#include "fuzz_log_levels.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
  set_fuzz_log_levels_once("*:FATAL");
  if (size == 0)
    return 0;
  const bool defaulted = data[0] & 1;
  const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
  zazorededa::core::db_sync_settings a, b;
  const bool ok = zazorededa::core::parse_db_sync_mode(text, defaulted, a);
  if (ok != zazorededa::core::parse_db_sync_mode(text, defaulted, b))
    std::abort();
  if (!ok)
    return 0;
  if (a.db_flags != 1 && a.db_flags != 2 && a.db_flags != 4)
    std::abort();
  if (a.sync_mode > zazorededa::db_sync_mode_none || (defaulted && a.sync_mode != zazorededa::db_sync_mode_default))
    std::abort();
  if (a.db_flags != b.db_flags || a.sync_mode != b.sync_mode || a.sync_threshold != b.sync_threshold ||
      a.sync_on_blocks != b.sync_on_blocks)
    std::abort();
  return 0;
}
