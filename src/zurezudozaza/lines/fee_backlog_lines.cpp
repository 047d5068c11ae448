#include "zurezudozaza/lines/fee_backlog_lines.h"

#include <boost/format.hpp>

#include "zurezudozaza/simple_wallet.h"

namespace zazorededa {

namespace {
constexpr std::uint64_t block_target_seconds = 60;

// Wide product: a daemon's absurd block count must not wrap into a small wait.
std::uint64_t minutes_of(std::uint64_t blocks)
{
  return static_cast<std::uint64_t>(static_cast<unsigned __int128>(blocks) * block_target_seconds / 60);
}
} // namespace

typical_tx_size typical_tx_size_for(bool per_byte)
{
  const std::uint64_t size = per_byte ? 2500 : 13;
  const std::uint64_t granularity = per_byte ? 1 : 1024;
  return {per_byte ? "byte" : "kB", size * granularity, size * granularity + granularity - 1, size};
}

std::vector<std::string> backlog_lines(const std::vector<std::pair<std::uint64_t, std::uint64_t>>& blocks,
                                       std::uint32_t default_priority)
{
  std::vector<std::string> lines;
  for (std::size_t n = 0; n < blocks.size(); ++n)
  {
    const std::uint32_t priority = static_cast<std::uint32_t>(n + 1);
    const std::uint64_t first = blocks[n].first, second = blocks[n].second;
    if (first == 0)
    {
      lines.push_back(simple_wallet::tr("No backlog at priority ") + std::to_string(priority));
      continue;
    }
    const bool current = priority == default_priority || (default_priority == 0 && priority == 2);
    if (first == second)
      lines.push_back(boost::str(boost::format(simple_wallet::tr("%u block (%u minutes) backlog at priority %u%s")) %
                                 first % minutes_of(first) % priority %
                                 (current ? simple_wallet::tr(" (current)") : "")));
    else
      lines.push_back(boost::str(
          boost::format(simple_wallet::tr("%u to %u block (%u to %u minutes) backlog at priority %u")) % first %
          second % minutes_of(first) % minutes_of(second) % priority));
  }
  return lines;
}

} // namespace zazorededa
