// Small text helpers private to the network units.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>


namespace orvik {
namespace net_utils {

inline char ascii_tolower(char c)
{
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

inline bool iequals_ascii(std::string_view a, std::string_view b)
{
  if (a.size() != b.size())
    return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (ascii_tolower(a[i]) != ascii_tolower(b[i]))
      return false;
  return true;
}

inline bool parse_hex_u32(std::string_view text, std::uint32_t& out)
{
  if (text.empty() || text.size() > 8)
    return false;
  std::uint32_t v = 0;
  for (char c : text)
  {
    int d;
    if (c >= '0' && c <= '9') d = c - '0';
    else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
    else return false;
    v = (v << 4) | static_cast<std::uint32_t>(d);
  }
  out = v;
  return true;
}

} // namespace net_utils
} // namespace orvik
