#include "orvik/hex.h"

#include <cctype>
#include <limits>
#include <ostream>
#include <stdexcept>

#include "orvik/char_tables.h"

namespace {

constexpr char digits[] = "0123456789abcdef";

template <typename T>
T make_hex(orvik::span<const std::uint8_t> src)
{
  if (std::numeric_limits<std::size_t>::max() / 2 < src.size())
    throw std::range_error("hex_view::to_string exceeded maximum size");
  T out;
  out.resize(src.size() * 2);
  orvik::to_hex::buffer_unchecked(out.data(), src);
  return out;
}

} // namespace

namespace orvik {

std::string to_hex::string(span<const std::uint8_t> src)
{
  return make_hex<std::string>(src);
}

::orvik::wipeable_string to_hex::wipeable_string(span<const std::uint8_t> src)
{
  return make_hex<::orvik::wipeable_string>(src);
}

void to_hex::buffer(std::ostream& out, span<const std::uint8_t> src)
{
  std::streambuf* buf = out.rdbuf();
  if (!buf)
    return;
  for (const std::uint8_t byte : src)
  {
    if (buf->sputc(digits[byte >> 4]) == std::char_traits<char>::eof())
      return;
    if (buf->sputc(digits[byte & 0xf]) == std::char_traits<char>::eof())
      return;
  }
}

void to_hex::formatted(std::ostream& out, span<const std::uint8_t> src)
{
  std::streambuf* buf = out.rdbuf();
  if (!buf)
    return;
  if (buf->sputc('<') == std::char_traits<char>::eof())
    return;
  buffer(out, src);
  buf->sputc('>');
}

void to_hex::buffer_unchecked(char* out, span<const std::uint8_t> src) noexcept
{
  for (const std::uint8_t byte : src)
  {
    *out++ = digits[byte >> 4];
    *out++ = digits[byte & 0xf];
  }
}

bool from_hex::to_buffer_unchecked(std::uint8_t* out, std::string_view src) noexcept
{
  if (src.size() % 2 != 0)
    return false;
  for (std::size_t i = 0; i < src.size(); i += 2)
  {
    const std::uint8_t hi = misc_utils::parse::isx[static_cast<unsigned char>(src[i])];
    const std::uint8_t lo = misc_utils::parse::isx[static_cast<unsigned char>(src[i + 1])];
    if (hi == 255 || lo == 255)
      return false;
    *out++ = static_cast<std::uint8_t>(hi * 16 + lo);
  }
  return true;
}

bool from_hex::to_string(std::string& out, std::string_view src)
{
  out.resize(src.size() / 2);
  return to_buffer_unchecked(reinterpret_cast<std::uint8_t*>(&out[0]), src);
}

bool from_hex::to_buffer(span<std::uint8_t> out, std::string_view src) noexcept
{
  if (out.size() != src.size() / 2)
    return false;
  return to_buffer_unchecked(out.data(), src);
}

std::vector<std::uint8_t> from_hex_locale::to_vector(std::string_view src)
{
  std::size_t count = 0;
  for (const char c : src)
  {
    if (!std::isspace(static_cast<unsigned char>(c)) && c != ':')
      ++count;
  }
  if (count % 2 != 0)
    throw std::length_error("Invalid hexadecimal input length");

  auto value = [](char c) -> unsigned {
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (c >= '0' && c <= '9')
      return static_cast<unsigned>(c - '0');
    if (c >= 'a' && c <= 'f')
      return static_cast<unsigned>(c - 'a' + 10);
    throw std::range_error("Invalid hexadecimal input");
  };

  std::vector<std::uint8_t> result;
  result.reserve(count / 2);
  for (std::size_t i = 0; i < src.size(); ++i)
  {
    const char c = src[i];
    if (std::isspace(static_cast<unsigned char>(c)) || c == ':')
      continue;
    // The even count guarantees a second character: a separator there throws.
    const unsigned hi = value(c);
    ++i;
    if (i >= src.size())
      throw std::range_error("Invalid hexadecimal input");
    const unsigned lo = value(src[i]);
    result.push_back(static_cast<std::uint8_t>(hi * 16 + lo));
  }
  return result;
}

} // namespace orvik
