// The restore height of a date: a bisection over the daemon's chain by block timestamps,
// three blocks a request, until the range is small or the date lies near its lower end.
#include <algorithm>
#include <ctime>
#include <sstream>
#include <stdexcept>

#include "rpc/core_rpc_server_commands_defs.h"
#include "wallet/engine/vivero2.h"
#include "zazorededa_basic/zazorededa_format_utils.h"

namespace tools
{
namespace
{
// RPC version 1.6: major in the high half, minor in the low half.
constexpr std::uint32_t first_rpc_version_with_heights = (1u << 16) | 6u;
constexpr double credits_per_block = 0.05;
// A date this close after the lowest block's time is near enough.
constexpr std::int64_t near_enough_seconds = 2 * 24 * 60 * 60;
// Two days of blocks at one a minute: a range this small is not narrowed further.
constexpr std::uint64_t small_range = 2 * 24 * 30;
} // namespace

std::uint64_t vivero2::get_blockchain_height_by_date(std::uint16_t year, std::uint8_t month, std::uint8_t day)
{
  std::uint32_t version = 0;
  if (!check_connection(&version, nullptr, daemon_door::daemon_connect_timeout.count()))
    throw std::runtime_error("failed to connect to daemon: " + get_daemon_address());
  if (version < first_rpc_version_with_heights)
    throw std::runtime_error("this function requires RPC version 1.6 or higher");

  std::tm date{};
  date.tm_year = year - 1900;
  date.tm_mon = month - 1;
  date.tm_mday = day;
  date.tm_isdst = 0;
  if (static_cast<std::uint8_t>(day - 1) > 30 || static_cast<std::uint32_t>(month - 1) > 11)
    throw std::runtime_error("month or day out of range");
  // Signed: a date before 1970 is before every block, not after them.
  const std::int64_t time_target = static_cast<std::int64_t>(std::mktime(&date));

  std::string err;
  std::uint64_t height_min = 0;
  std::uint64_t height_max = get_daemon_blockchain_height(err) - 1;
  if (!err.empty())
    throw std::runtime_error("failed to get blockchain height");

  while (true)
  {
    zazorededa::COMMAND_RPC_GET_BLOCKS_BY_HEIGHT::request req{};
    zazorededa::COMMAND_RPC_GET_BLOCKS_BY_HEIGHT::response res{};
    const std::uint64_t height_mid = (height_min + height_max) / 2;
    req.heights = {height_min, height_mid, height_max};

    bool r = false;
    m_daemon_door.call_judged(
      bin_call{"/getblocks_by_height.bin", "getblocks_by_height.bin"}, req, res,
      [&](const daemon_outcome& outcome) {
        r = outcome.sent;
        return r && res.status == zazorededa::CORE_RPC_STATUS_OK;
      },
      3 * credits_per_block);

    if (!r || res.status != zazorededa::CORE_RPC_STATUS_OK)
    {
      std::ostringstream oss;
      oss << "failed to get blocks by heights: ";
      for (const std::uint64_t height : req.heights)
        oss << height << ' ';
      oss << '\n' << "reason: ";
      if (!r)
        oss << "possibly lost connection to daemon";
      else if (res.status == zazorededa::CORE_RPC_STATUS_BUSY)
        oss << "daemon is busy";
      else
        oss << get_rpc_status(res.status);
      throw std::runtime_error(oss.str());
    }
    if (res.blocks.size() < 3)
      throw std::runtime_error("Not enough blocks returned from daemon");

    zazorededa::block blk_min, blk_mid, blk_max;
    if (!zazorededa::parse_and_validate_block_from_blob(res.blocks[0].block, blk_min))
      throw std::runtime_error("failed to parse blob at height " + std::to_string(height_min));
    if (!zazorededa::parse_and_validate_block_from_blob(res.blocks[1].block, blk_mid))
      throw std::runtime_error("failed to parse blob at height " + std::to_string(height_mid));
    if (!zazorededa::parse_and_validate_block_from_blob(res.blocks[2].block, blk_max))
      throw std::runtime_error("failed to parse blob at height " + std::to_string(height_max));

    const std::uint64_t timestamp_min = blk_min.timestamp;
    const std::uint64_t timestamp_mid = blk_mid.timestamp;
    const std::uint64_t timestamp_max = blk_max.timestamp;
    // Out of order: the chain's times say nothing reliable here; the lowest height is safe.
    if (!(timestamp_min <= timestamp_mid && timestamp_mid <= timestamp_max))
      return std::min({height_min, height_mid, height_max});
    // Wide enough for any timestamp plus the margin, and for dates before 1970.
    using wide = __int128;
    const wide target = time_target;
    if (target > wide(timestamp_max))
      throw std::runtime_error("specified date is in the future");
    if (target <= wide(timestamp_min) + near_enough_seconds)
      return height_min;
    if (target <= wide(timestamp_mid))
      height_max = height_mid;
    else
      height_min = height_mid;
    if (height_max - height_min <= small_range)
      return height_min;
  }
}
} // namespace tools
