// Setting values and dates typed at the console: any text is taken or refused, never a
// crash, and a taken value reads back the same way.
#include <cstddef>
#include <cstdint>
#include <iostream>
#include <sstream>
#include <string>

#include "zurezudozaza/engine_backend.h"
#include "zurezudozaza/setting_parsers.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  const std::string text(reinterpret_cast<const char*>(data), size);
  // The refusals print failure lines; keep them off the fuzzer's output.
  std::ostringstream sink;
  std::streambuf* old = std::cout.rdbuf(sink.rdbuf());
  bool b = false;
  zazorededa::parse_bool(text, b);
  std::uint32_t priority = 0;
  if (zazorededa::parse_priority(text, priority) && priority > 4)
    __builtin_trap();
  tools::vivero2::RefreshType type;
  zazorededa::parse_refresh_type(text, type);
  tools::vivero2::BackgroundSyncType sync;
  zazorededa::parse_background_sync_type(text, sync);
  const auto lookahead = zazorededa::parse_subaddress_lookahead(text);
  if (lookahead)
  {
    const auto again = zazorededa::parse_subaddress_lookahead(std::to_string(lookahead->first) + ":" +
                                                              std::to_string(lookahead->second));
    if (!again || *again != *lookahead)
      __builtin_trap();
  }
  std::uint16_t year;
  std::uint8_t month, day;
  zazorededa::datestr_to_int(text, year, month, day);
  std::cout.rdbuf(old);
  return 0;
}
