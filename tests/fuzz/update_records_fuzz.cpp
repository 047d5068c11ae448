// Update records agreed by DNS: one record per line of the input, scanned for two
// software names. A found hash is always 64 ASCII letters or digits.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "common/updates.h"
#include "orvik/log.h"

namespace {
bool good_hash(const std::string& h)
{
  if (h.size() != 64)
    return false;
  for (const char c : h)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')))
      return false;
  return true;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  static const bool quiet = (mlog_set_log("updates:FATAL"), true);
  (void)quiet;
  std::vector<std::string> records;
  std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
  for (std::string line; std::getline(in, line);)
    records.push_back(line);
  for (const char* software : {"pellar", ""})
  {
    std::string version = "kept", hash = "kept";
    const bool found = tools::find_update_in_records(records, software, "source", version, hash);
    if (found ? !good_hash(hash) : (version != "kept" || hash != "kept"))
      std::abort();
  }
  return 0;
}
