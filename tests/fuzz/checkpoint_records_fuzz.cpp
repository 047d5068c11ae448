// DNS checkpoint records: one record per line of the input. Each must parse or be
// skipped without a crash; what parses is a height and exactly 64 hex digits.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "checkpoints/checkpoints.h"
#include "orvik/log.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  static const bool quiet = (mlog_set_log("checkpoints:FATAL"), true);
  (void)quiet;
  std::vector<std::string> records;
  std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
  for (std::string line; std::getline(in, line);)
    records.push_back(line);
  for (const auto& r : records)
  {
    std::uint64_t height = 0;
    std::string hash;
    if (zazorededa::parse_dns_checkpoint_record(r, height, hash) &&
        (hash.size() != 64 || r.find(':') == std::string::npos || r.substr(r.find(':') + 1) != hash))
      std::abort();
  }
  zazorededa::checkpoints table;
  table.add_dns_checkpoint_records(records);
  if (table.get_points().size() > records.size())
    std::abort();
  return 0;
}
