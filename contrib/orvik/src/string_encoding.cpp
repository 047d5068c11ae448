#include "orvik/string_encoding.h"

#include <cctype>

namespace orvik {
namespace string_encoding {

const std::string& base64_chars()
{
  static const std::string chars = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  return chars;
}

std::string base64_encode(const unsigned char* data, std::size_t len)
{
  const std::string& chars = base64_chars();
  std::string out;
  out.reserve((len + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= len; i += 3)
  {
    const unsigned v = (unsigned(data[i]) << 16) | (unsigned(data[i + 1]) << 8) | data[i + 2];
    out += chars[(v >> 18) & 0x3f];
    out += chars[(v >> 12) & 0x3f];
    out += chars[(v >> 6) & 0x3f];
    out += chars[v & 0x3f];
  }
  const std::size_t rest = len - i;
  if (rest == 1)
  {
    const unsigned v = unsigned(data[i]) << 16;
    out += chars[(v >> 18) & 0x3f];
    out += chars[(v >> 12) & 0x3f];
    out += "==";
  }
  else if (rest == 2)
  {
    const unsigned v = (unsigned(data[i]) << 16) | (unsigned(data[i + 1]) << 8);
    out += chars[(v >> 18) & 0x3f];
    out += chars[(v >> 12) & 0x3f];
    out += chars[(v >> 6) & 0x3f];
    out += '=';
  }
  return out;
}

namespace {

bool is_base64(unsigned char c)
{
  return std::isalnum(c) || c == '+' || c == '/';
}

// The alphabet index of an accepted character. isalnum() may accept more than
// ASCII under some locales; such characters end the input like any foreign one.
int index_of(unsigned char c)
{
  if (c >= 'A' && c <= 'Z')
    return c - 'A';
  if (c >= 'a' && c <= 'z')
    return c - 'a' + 26;
  if (c >= '0' && c <= '9')
    return c - '0' + 52;
  if (c == '+')
    return 62;
  if (c == '/')
    return 63;
  return -1;
}

} // namespace

std::string base64_decode(const std::string& text)
{
  std::string out;
  unsigned quad[4];
  int have = 0;
  for (const char ch : text)
  {
    const unsigned char c = static_cast<unsigned char>(ch);
    if (!is_base64(c))
      break;
    const int idx = index_of(c);
    if (idx < 0)
      break;
    quad[have++] = static_cast<unsigned>(idx);
    if (have == 4)
    {
      const unsigned v = (quad[0] << 18) | (quad[1] << 12) | (quad[2] << 6) | quad[3];
      out += static_cast<char>((v >> 16) & 0xff);
      out += static_cast<char>((v >> 8) & 0xff);
      out += static_cast<char>(v & 0xff);
      have = 0;
    }
  }
  if (have >= 2)
  {
    unsigned v = (quad[0] << 18) | (quad[1] << 12);
    if (have == 3)
      v |= quad[2] << 6;
    out += static_cast<char>((v >> 16) & 0xff);
    if (have == 3)
      out += static_cast<char>((v >> 8) & 0xff);
  }
  return out;
}

} // namespace string_encoding
} // namespace orvik
