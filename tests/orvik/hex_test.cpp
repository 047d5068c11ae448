#include <gtest/gtest.h>

#include <cctype>
#include <iomanip>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "orvik/char_tables.h"
#include "orvik/hex.h"

namespace {
const std::uint8_t sample_bytes_hex[] = {0x00, 0xab, 0xff};

orvik::span<const std::uint8_t> bytes_of(const std::string& s)
{
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// A stream buffer that takes only so many characters.
struct limited_buf : std::streambuf
{
  explicit limited_buf(std::size_t room) : room(room) {}
  int_type overflow(int_type c) override
  {
    if (room == 0)
      return traits_type::eof();
    --room;
    text += static_cast<char>(c);
    return c;
  }
  std::size_t room;
  std::string text;
};
} // namespace

// RFC 4648, section 10 (base 16), in lower case.
TEST(hex, rfc4648_vectors)
{
  const std::pair<const char*, const char*> vectors[] = {
    {"", ""}, {"f", "66"}, {"fo", "666f"}, {"foo", "666f6f"},
    {"foob", "666f6f62"}, {"fooba", "666f6f6261"}, {"foobar", "666f6f626172"},
  };
  for (const auto& v : vectors)
  {
    EXPECT_EQ(orvik::to_hex::string(bytes_of(v.first)), v.second);
    std::string back;
    EXPECT_TRUE(orvik::from_hex::to_string(back, v.second));
    EXPECT_EQ(back, v.first);
    std::string upper(v.second);
    for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    EXPECT_TRUE(orvik::from_hex::to_string(back, upper));
    EXPECT_EQ(back, v.first);
  }
}

TEST(hex, output_forms)
{
  EXPECT_EQ(orvik::to_hex::string(sample_bytes_hex), "00abff");
  const auto w = orvik::to_hex::wipeable_string(sample_bytes_hex);
  EXPECT_EQ(std::string(w.data(), w.size()), "00abff");
  EXPECT_EQ(orvik::to_hex::string({}), "");

  std::ostringstream formatted;
  orvik::to_hex::formatted(formatted, sample_bytes_hex);
  EXPECT_EQ(formatted.str(), "<00abff>");
  std::ostringstream empty;
  orvik::to_hex::formatted(empty, {});
  EXPECT_EQ(empty.str(), "<>");

  // Stream formatting does not apply to the digits.
  std::ostringstream flags;
  flags << std::hex << std::uppercase << std::setw(20) << std::setfill('*');
  orvik::to_hex::buffer(flags, sample_bytes_hex);
  EXPECT_EQ(flags.str(), "00abff");

  char out[7] = "xxxxxx";
  orvik::to_hex::buffer_unchecked(out, {sample_bytes_hex, 2});
  EXPECT_STREQ(out, "00abxx");
}

TEST(hex, buffer_refusing_characters_drops_the_rest)
{
  limited_buf buf(3);
  std::ostream os(&buf);
  orvik::to_hex::buffer(os, sample_bytes_hex);
  EXPECT_EQ(buf.text, "00a");
  EXPECT_TRUE(os.good());
  std::ostream none(nullptr);
  orvik::to_hex::buffer(none, sample_bytes_hex); // no buffer: nothing happens
}

TEST(hex, too_large_is_refused)
{
  const orvik::span<const std::uint8_t> huge(sample_bytes_hex, std::size_t(1) << 63);
  try
  {
    orvik::to_hex::string(huge);
    FAIL();
  }
  catch (const std::range_error& e)
  {
    EXPECT_STREQ(e.what(), "hex_view::to_string exceeded maximum size");
  }
  EXPECT_THROW(orvik::to_hex::wipeable_string(huge), std::range_error);
}

TEST(hex, strict_parsing)
{
  struct { std::string in; bool ok; std::string out; } cases[] = {
    {"ABcd", true, "\xab\xcd"}, {"", true, ""}, {"abc", false, ""}, {"zz", false, ""},
    {"0g", false, ""}, {std::string("0\0", 2), false, ""}, {"0x12", false, ""}, {" 12", false, ""},
  };
  for (const auto& c : cases)
  {
    std::string out = "junk";
    EXPECT_EQ(orvik::from_hex::to_string(out, c.in), c.ok) << c.in;
    EXPECT_EQ(out.size(), c.in.size() / 2);
    if (c.ok)
    {
      EXPECT_EQ(out, c.out);
    }
  }
  // Bytes before a bad pair stay written.
  std::uint8_t buf[3] = {9, 9, 9};
  EXPECT_FALSE(orvik::from_hex::to_buffer_unchecked(buf, "12zz34"));
  EXPECT_EQ(buf[0], 0x12);
  EXPECT_EQ(buf[1], 9);
}

TEST(hex, to_buffer_needs_exact_size)
{
  const std::string text(64, 'a');
  std::uint8_t key[32] = {};
  EXPECT_TRUE(orvik::from_hex::to_buffer(key, text));
  EXPECT_EQ(key[31], 0xaa);
  std::uint8_t shorter[31] = {};
  EXPECT_FALSE(orvik::from_hex::to_buffer(shorter, text));
  EXPECT_EQ(shorter[0], 0); // not decoded
  std::uint8_t one[1] = {};
  EXPECT_FALSE(orvik::from_hex::to_buffer(one, "abc")); // odd, although the half rounds to 1
}

TEST(hex, lenient_parsing)
{
  EXPECT_EQ(orvik::from_hex_locale::to_vector("AB:cd ef"), (std::vector<std::uint8_t>{0xab, 0xcd, 0xef}));
  EXPECT_EQ(orvik::from_hex_locale::to_vector(" 0a\t:\n1B "), (std::vector<std::uint8_t>{0x0a, 0x1b}));
  EXPECT_TRUE(orvik::from_hex_locale::to_vector("").empty());
  struct { const char* in; bool length_error; } bad[] = {
    {"A:B", false}, {"abc", true}, {"xy", false}, {"a", true}, {"0g", false},
  };
  for (const auto& b : bad)
  {
    try
    {
      orvik::from_hex_locale::to_vector(b.in);
      ADD_FAILURE() << b.in;
    }
    catch (const std::length_error& e)
    {
      EXPECT_TRUE(b.length_error) << b.in;
      EXPECT_STREQ(e.what(), "Invalid hexadecimal input length");
    }
    catch (const std::range_error& e)
    {
      EXPECT_FALSE(b.length_error) << b.in;
      EXPECT_STREQ(e.what(), "Invalid hexadecimal input");
    }
  }
}

TEST(char_tables, isx_and_lut)
{
  using namespace orvik::misc_utils::parse;
  for (int c = 0; c < 256; ++c)
  {
    const char ch = static_cast<char>(c);
    const bool hex = std::isxdigit(c) != 0;
    EXPECT_EQ(isx[c] != 255, hex) << c;
    if (hex)
    {
      EXPECT_EQ(isx[c], std::stoi(std::string(1, ch), nullptr, 16));
    }
    EXPECT_EQ(isdigit(ch), c >= '0' && c <= '9') << c;
    EXPECT_EQ((lut[c] & lut_space) != 0, c == ' ' || (c >= 9 && c <= 13)) << c;
    EXPECT_EQ((lut[c] & lut_letter) != 0, (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) << c;
    EXPECT_EQ((lut[c] & 0xc0), 0);
  }
  EXPECT_EQ(lut[static_cast<unsigned char>('"')], lut_string_stop);
  EXPECT_EQ(lut[static_cast<unsigned char>('e')], lut_letter | lut_float_mark | lut_number_char);
  EXPECT_EQ(lut[static_cast<unsigned char>('-')], lut_number_char);
  EXPECT_TRUE(isdigit('7'));
  EXPECT_FALSE(isdigit(static_cast<char>(0xb9)));
}
