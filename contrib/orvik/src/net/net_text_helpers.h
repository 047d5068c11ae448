// Small text helpers private to the network units.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include <openssl/evp.h>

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

inline void lower_hex(char* out, const unsigned char* in, std::size_t n)
{
  static constexpr char digits[] = "0123456789abcdef";
  for (std::size_t i = 0; i < n; ++i)
  {
    out[2 * i] = digits[in[i] >> 4];
    out[2 * i + 1] = digits[in[i] & 0xF];
  }
}

// Standard base64 with padding (RFC 4648).
inline std::string base64_encode(const unsigned char* in, std::size_t n)
{
  std::string out(4 * ((n + 2) / 3), '\0');
  const int len = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(&out[0]), in, static_cast<int>(n));
  out.resize(len < 0 ? 0 : static_cast<std::size_t>(len));
  return out;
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
