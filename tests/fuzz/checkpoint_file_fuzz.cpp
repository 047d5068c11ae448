// The checkpoint file's text: any bytes must read or be refused without a crash, and
// whatever reads must enter the table only through its own checks.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "checkpoints/checkpoints.h"
#include "orvik/log.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  static const bool quiet = (mlog_set_log("checkpoints:FATAL,serialization:FATAL"), true);
  (void)quiet;
  const std::string text(reinterpret_cast<const char*>(data), size);
  zazorededa::t_hash_json lines;
  if (!orvik::serialization::load_t_from_json(lines, text))
    return 0;
  zazorededa::checkpoints table;
  std::size_t added = 0;
  for (const auto& line : lines.hashlines)
  {
    const bool had = table.get_points().count(line.height) != 0;
    if (table.add_checkpoint(line.height, line.hash))
    {
      added += !had;
      if (line.hash.size() != 64 || !table.is_in_checkpoint_zone(line.height))
        std::abort();
    }
  }
  if (table.get_points().size() != added || !table.get_difficulty_points().empty())
    std::abort();
  return 0;
}
