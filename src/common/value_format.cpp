#include "common/value_format.h"

#include <boost/asio/ip/address_v4.hpp>
#include <boost/asio/ip/address_v6.hpp>
#include <boost/system/error_code.hpp>
#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <iomanip>
#include <limits>
#include <sstream>
#include <vector>

#include "orvik/get_xtype_from_string.h"
#include "orvik/log.h"
#include "orvik/net/net_parse_helpers.h"

#define UTIL_CAT "util"

namespace tools {

std::string get_human_readable_timestamp(std::uint64_t ts)
{
  if (ts < 1234567890)
    return "<unknown>";
  if (ts > static_cast<std::uint64_t>(std::numeric_limits<std::time_t>::max()))
    return "<unknown>";
  const std::time_t tt = static_cast<std::time_t>(ts);
  std::tm tm{};
  if (!gmtime_r(&tt, &tm))
    return "<unknown>";
  char buffer[64];
  if (std::strftime(buffer, sizeof(buffer), "%Y-%m-%d %H:%M:%S", &tm) == 0)
    return "<unknown>";
  return buffer;
}

std::string get_human_readable_timespan(std::uint64_t seconds)
{
  if (seconds < 60)
    return std::to_string(seconds) + " seconds";
  const float s = static_cast<float>(seconds);
  std::ostringstream ss;
  ss << std::fixed << std::setprecision(1);
  if (seconds < 3600)
  {
    ss << s / 60.f << " minutes";
  }
  else if (seconds < 86400)
  {
    ss << s / 3600.f << " hours";
  }
  else if (s < 86400.f * 30.5f)
  {
    ss << s / 86400.f << " days";
  }
  else if (s < 86400.f * 365.25f)
  {
    ss << s / (86400.f * 30.5f) << " months";
  }
  else if (s < 86400.f * 365.25f * 100.f)
  {
    ss << s / (86400.f * 365.25f) << " years";
  }
  else
  {
    return "a long time";
  }
  return ss.str();
}

std::string get_human_readable_bytes(std::uint64_t bytes)
{
  struct unit { const char* format; std::uint64_t bound; };
  static const unit units[] = {
    {"%.0f B", 1024},
    {"%.2f kB", 1048576},
    {"%.2f MB", 1073741824},
    {"%.2f GB", 1099511627776ull},
    {"%.2f TB", 1125899906842624ull},
  };
  const unit* u = std::upper_bound(std::begin(units), std::end(units) - 1, bytes,
                                   [](std::uint64_t b, const unit& x) { return b < x.bound; });
  const double divisor = static_cast<double>(u->bound / 1024);
  char buffer[64];
  std::snprintf(buffer, sizeof(buffer), u->format, static_cast<double>(bytes) / divisor);
  return buffer;
}

namespace {
std::vector<std::string> version_pieces(const char* v)
{
  std::vector<std::string> pieces(1);
  for (; *v; ++v)
  {
    if (*v == '.' || *v == '-')
      pieces.emplace_back();
    else
      pieces.back() += *v;
  }
  return pieces;
}
} // namespace

int vercmp(const char* v0, const char* v1)
{
  const std::vector<std::string> f0 = version_pieces(v0), f1 = version_pieces(v1);
  const std::size_t n = std::max(f0.size(), f1.size());
  for (std::size_t i = 0; i < n; ++i)
  {
    if (i >= f0.size())
      return -1;
    if (i >= f1.size())
      return 1;
    const int a = static_cast<int>(std::strtol(f0[i].c_str(), nullptr, 10));
    const int b = static_cast<int>(std::strtol(f1[i].c_str(), nullptr, 10));
    if (a != b)
      return a - b;
  }
  return 0;
}

std::string glob_to_regex(const std::string& glob)
{
  std::string regex;
  regex.reserve(glob.size());
  bool escape = false;
  for (const char c : glob)
  {
    if (c == '\\')
    {
      regex += c;
      escape = !escape;
      continue;
    }
    if (c == '*')
      regex += escape ? "*" : ".*";
    else if (c == '?')
      regex += escape ? "?" : ".";
    else
      regex += c;
    escape = false;
  }
  return regex;
}

std::optional<std::pair<std::uint32_t, std::uint32_t>> parse_subaddress_lookahead(const std::string& text)
{
  const std::size_t colon = text.find(':');
  if (colon == std::string::npos)
    return std::nullopt;
  std::pair<std::uint32_t, std::uint32_t> result;
  if (!orvik::string_tools::get_xtype_from_string(result.first, text.substr(0, colon)) ||
      !orvik::string_tools::get_xtype_from_string(result.second, text.substr(colon + 1)))
    return std::nullopt;
  return result;
}

namespace {
bool ends_with(const std::string& s, const std::string& suffix)
{
  return s.size() >= suffix.size() && s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}
} // namespace

bool is_local_address(const std::string& address)
{
  orvik::net_utils::http::url_content url;
  if (!orvik::net_utils::parse_url(address, url) || url.host.empty())
  {
    LOG_WARNING_CAT(UTIL_CAT, "Failed to determine whether address '" << address << "' is local, assuming not");
    return false;
  }
  if (url.host == "localhost" || ends_with(url.host, ".localhost"))
  {
    LOG_DEBUG_CAT(UTIL_CAT, "Address '" << address << "' is local");
    return true;
  }

  boost::system::error_code ec;
  bool loopback = false;
  const auto v6 = boost::asio::ip::make_address_v6(url.host, ec);
  if (!ec)
  {
    loopback = v6.is_loopback();
  }
  else
  {
    const auto v4 = boost::asio::ip::make_address_v4(url.host, ec);
    if (ec)
    {
      LOG_DEBUG_CAT(UTIL_CAT, "Failed to parse '" << address << "' as IP address: " << ec.message()
                                            << ". Considering it not local");
      return false;
    }
    loopback = (v4.to_uint() >> 24) == 127;
  }
  if (loopback)
  {
    LOG_DEBUG_CAT(UTIL_CAT, "Address '" << address << "' is local");
    return true;
  }
  LOG_DEBUG_CAT(UTIL_CAT, "Address '" << address << "' is not local");
  return false;
}

bool is_privacy_preserving_network(const std::string& host)
{
  return ends_with(host, ".onion") || ends_with(host, ".i2p");
}

namespace {

constexpr std::uint64_t weight_range = 10000;
constexpr std::size_t weight_entries = 241;

// Average mainnet block size in bytes per 10000-block range. Entries 0-11 and
// 231-240 are measured values. Entries 12-230 are not known for this chain and
// are set to the linear interpolation between entry 11 (4362) and entry 231
// (77136), rounded down: 4362 + (77136 - 4362) * (i - 11) / 220.
constexpr std::array<std::uint32_t, weight_entries> make_weight_table()
{
  std::array<std::uint32_t, weight_entries> t{};
  const std::uint32_t head[12] = {442, 1211, 1445, 1763, 2272, 8217, 5603, 9999, 16358, 10805, 5290, 4362};
  const std::uint32_t tail[10] = {77136, 71902, 71618, 83587, 81068, 69062, 54848, 53681, 53555, 50616};
  for (std::size_t i = 0; i < 12; ++i)
    t[i] = head[i];
  for (std::size_t i = 12; i <= 230; ++i)
    t[i] = static_cast<std::uint32_t>(4362 + (77136ull - 4362ull) * (i - 11) / 220);
  for (std::size_t i = 0; i < 10; ++i)
    t[231 + i] = tail[i];
  return t;
}

constexpr auto weight_table = make_weight_table();

} // namespace

namespace detail {

std::uint64_t mainnet_block_sync_weight(std::uint64_t start_height, std::uint64_t count)
{
  std::uint64_t weight = 0;
  std::uint64_t height = start_height;
  while (count > 0)
  {
    const std::uint64_t index = height / weight_range;
    if (index >= weight_entries)
      return weight + count * weight_table[weight_entries - 1];
    const std::uint64_t in_range = std::min(count, weight_range - height % weight_range);
    weight += in_range * weight_table[index];
    height += in_range;
    count -= in_range;
  }
  return weight;
}

} // namespace detail

} // namespace tools
