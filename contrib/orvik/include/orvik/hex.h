// Bytes to lower-case hex text and back.
//
// from_hex is strict (an even number of hex digits and nothing else);
// from_hex_locale is lenient for text typed by people, such as fingerprints in
// pairs separated by ':' or blanks.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

#include "orvik/span.h"
#include "orvik/wipeable_string.h"

namespace orvik {

struct to_hex
{
  // Throws std::range_error when twice the length would not fit a size_t.
  static std::string string(span<const std::uint8_t> src);
  // The bytes of a plain value: a hash, a key, a key image.
  template <typename T> static std::string bytes_of(const T& value) { return string(as_byte_span(value)); }
  // The digits are written straight into the wiped buffer, nowhere else.
  static ::orvik::wipeable_string wipeable_string(span<const std::uint8_t> src);

  // Writes through the stream's buffer: formatting flags, width and fill do not
  // apply; a refused character drops the rest silently.
  static void buffer(std::ostream& out, span<const std::uint8_t> src);
  // '<', the digits, '>'.
  static void formatted(std::ostream& out, span<const std::uint8_t> src);
  // REQUIRES: out has room for 2 * src.size() characters. No terminator.
  static void buffer_unchecked(char* out, span<const std::uint8_t> src) noexcept;
};

struct from_hex
{
  // False on odd length or a non-hex character; bytes decoded before the bad
  // character stay written. REQUIRES: out has room for src.size() / 2 bytes.
  static bool to_buffer_unchecked(std::uint8_t* out, std::string_view src) noexcept;
  // out is resized to src.size() / 2 first; its content is unspecified on false.
  static bool to_string(std::string& out, std::string_view src);
  // False unless src spells exactly out.size() bytes.
  static bool to_buffer(span<std::uint8_t> out, std::string_view src) noexcept;
};

struct from_hex_locale
{
  // Skips white space and ':' between pairs. Throws std::length_error for an odd
  // digit count, std::range_error for anything else that is not a hex digit.
  static std::vector<std::uint8_t> to_vector(std::string_view src);
};

} // namespace orvik
