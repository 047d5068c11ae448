// Values as console text, and the parsing and classification of short texts.
// Nothing here throws on bad input.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

namespace tools {

// UTC "%Y-%m-%d %H:%M:%S"; "<unknown>" up to 1234567889 and for values the
// calendar cannot hold.
std::string get_human_readable_timestamp(std::uint64_t ts);
// "N seconds" below a minute, then one decimal of minutes, hours, days, months
// (30.5 days) or years (365.25 days); "a long time" from 100 years on.
std::string get_human_readable_timespan(std::uint64_t seconds);
// B, kB, MB, GB, TB in powers of 1024.
std::string get_human_readable_bytes(std::uint64_t bytes);

// Compares dotted (and dashed) versions piece by piece as numbers: negative,
// zero or positive. A missing piece sorts first.
int vercmp(const char* v0, const char* v1);

// '*' and '?' become ".*" and "." unless escaped by a backslash; nothing else is
// escaped.
std::string glob_to_regex(const std::string& glob);

// "major:minor", both unsigned 32-bit decimal numbers.
std::optional<std::pair<std::uint32_t, std::uint32_t>> parse_subaddress_lookahead(const std::string& text);

// True for a daemon address whose host is localhost (or *.localhost), ::1 or
// 127.0.0.0/8. No DNS lookup is made; anything unparseable is not local.
bool is_local_address(const std::string& address);

// True for a host ending in ".onion" or ".i2p".
bool is_privacy_preserving_network(const std::string& host);

namespace detail {
std::uint64_t mainnet_block_sync_weight(std::uint64_t start_height, std::uint64_t count);
}

// Estimated download weight (bytes) of count blocks from start_height: on
// mainnet the sum of each block's average size by 10000-block range; on every
// other network simply count. A template so that this layer needs no data model
// header: any network type whose mainnet value is 0 works.
template <typename network_type>
std::uint64_t cumulative_block_sync_weight(network_type nettype, std::uint64_t start_height, std::uint64_t count)
{
  if (static_cast<int>(nettype) != 0 || count == 0)
    return count;
  return detail::mainnet_block_sync_weight(start_height, count);
}

} // namespace tools
