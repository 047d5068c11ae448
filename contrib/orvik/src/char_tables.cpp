#include "orvik/char_tables.h"

#include <array>

namespace {

constexpr std::array<std::uint8_t, 256> make_lut()
{
  std::array<std::uint8_t, 256> t{};
  for (int c = '0'; c <= '9'; ++c)
    t[c] |= orvik::misc_utils::parse::lut_digit | orvik::misc_utils::parse::lut_number_char;
  for (int c = 'A'; c <= 'Z'; ++c)
    t[c] |= orvik::misc_utils::parse::lut_letter;
  for (int c = 'a'; c <= 'z'; ++c)
    t[c] |= orvik::misc_utils::parse::lut_letter;
  for (int c : {'.', 'e', 'E'})
    t[c] |= orvik::misc_utils::parse::lut_float_mark | orvik::misc_utils::parse::lut_number_char;
  for (int c : {'+', '-'})
    t[c] |= orvik::misc_utils::parse::lut_number_char;
  for (int c : {'\t', '\n', '\v', '\f', '\r', ' '})
    t[c] |= orvik::misc_utils::parse::lut_space;
  for (int c : {'"', '\\'})
    t[c] |= orvik::misc_utils::parse::lut_string_stop;
  return t;
}

constexpr std::array<std::uint8_t, 256> make_isx()
{
  std::array<std::uint8_t, 256> t{};
  for (auto& v : t)
    v = 255;
  for (int c = '0'; c <= '9'; ++c)
    t[c] = static_cast<std::uint8_t>(c - '0');
  for (int c = 'a'; c <= 'f'; ++c)
    t[c] = static_cast<std::uint8_t>(c - 'a' + 10);
  for (int c = 'A'; c <= 'F'; ++c)
    t[c] = static_cast<std::uint8_t>(c - 'A' + 10);
  return t;
}

constexpr auto lut_table = make_lut();
constexpr auto isx_table = make_isx();

} // namespace

namespace orvik {
namespace misc_utils {
namespace parse {

#define ORVIK_ROW(t, i) t[i], t[i + 1], t[i + 2], t[i + 3], t[i + 4], t[i + 5], t[i + 6], t[i + 7]
#define ORVIK_ROWS(t, i) ORVIK_ROW(t, i), ORVIK_ROW(t, i + 8), ORVIK_ROW(t, i + 16), ORVIK_ROW(t, i + 24)
#define ORVIK_TABLE(t)                                                                                \
  ORVIK_ROWS(t, 0), ORVIK_ROWS(t, 32), ORVIK_ROWS(t, 64), ORVIK_ROWS(t, 96), ORVIK_ROWS(t, 128),      \
    ORVIK_ROWS(t, 160), ORVIK_ROWS(t, 192), ORVIK_ROWS(t, 224)

const std::uint8_t lut[256] = {ORVIK_TABLE(lut_table)};
const std::uint8_t isx[256] = {ORVIK_TABLE(isx_table)};

#undef ORVIK_TABLE
#undef ORVIK_ROWS
#undef ORVIK_ROW

} // namespace parse
} // namespace misc_utils
} // namespace orvik
