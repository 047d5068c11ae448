// Character class and hex digit tables shared by the text parsers.
#pragma once

#include <cstdint>

namespace orvik {
namespace misc_utils {
namespace parse {

// Class masks indexed by the unsigned byte value.
enum : std::uint8_t
{
  lut_digit = 0x01,        // 0-9
  lut_float_mark = 0x02,   // . e E
  lut_letter = 0x04,       // A-Z a-z
  lut_space = 0x08,        // \t \n \v \f \r and space
  lut_number_char = 0x10,  // 0-9 + - . e E
  lut_string_stop = 0x20,  // " and backslash
};
extern const std::uint8_t lut[256];

// Value 0-15 of a hex digit (either case); 255 for every other byte.
extern const std::uint8_t isx[256];

inline bool isdigit(char c)
{
  return (lut[static_cast<std::uint8_t>(c)] & lut_digit) != 0;
}

} // namespace parse
} // namespace misc_utils
} // namespace orvik
