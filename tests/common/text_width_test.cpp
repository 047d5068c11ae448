#include <gtest/gtest.h>

#include <clocale>
#include <string>
#include <utility>
#include <vector>

#include "common/text_width.h"
#include "log_capture.h"

namespace {
using lines_t = std::vector<std::pair<std::string, std::size_t>>;

class text_width : public ::testing::Test
{
protected:
  void SetUp() override { ASSERT_NE(std::setlocale(LC_CTYPE, "C.UTF-8"), nullptr); }
  void TearDown() override { std::setlocale(LC_CTYPE, "C"); }
};

const std::string wide = "\xe4\xb8\xad"; // U+4E2D, two columns
const std::string combining = "\xcc\x81"; // U+0301, no column

TEST_F(text_width, widths)
{
  EXPECT_EQ(tools::get_string_width("abc"), 3u);
  EXPECT_EQ(tools::get_string_width(wide + wide), 4u);
  EXPECT_EQ(tools::get_string_width("e" + combining), 1u);
  EXPECT_EQ(tools::get_string_width(""), 0u);
  // Invalid UTF-8 counts its bytes.
  EXPECT_EQ(tools::get_string_width("ab\x80xy"), 5u);
  EXPECT_EQ(tools::get_string_width("a\xe4\xb8"), 3u); // runs past the end
  EXPECT_EQ(tools::get_string_width("\xf8\x80\x80\x80\x80"), 5u);
}

TEST_F(text_width, prefix)
{
  EXPECT_EQ(tools::get_string_prefix_by_width("abcdef", 3), std::make_pair(std::string("abcd"), std::size_t(3)));
  EXPECT_EQ(tools::get_string_prefix_by_width("ab", 5), std::make_pair(std::string("ab"), std::size_t(2)));
  EXPECT_EQ(tools::get_string_prefix_by_width(wide + wide + wide, 3), std::make_pair(wide + wide, std::size_t(2)));
  EXPECT_EQ(tools::get_string_prefix_by_width("abc", 0), std::make_pair(std::string("a"), std::size_t(0)));
  // A continuation byte without its 10 marker comes out with it.
  EXPECT_EQ(tools::get_string_prefix_by_width("\xc3\x29", 5).first, "\xc3\xa9");
  const std::string bad = "x\x80";
  EXPECT_EQ(tools::get_string_prefix_by_width(bad, 1), std::make_pair(bad, bad.size()));
}

TEST_F(text_width, wrapping)
{
  struct { std::string text; std::size_t columns; lines_t lines; } cases[] = {
    {"aa bb cc", 5, {{"aa bb", 5}, {"cc", 2}}},
    {"aa  bb", 10, {{"aa bb", 5}}},
    {"aa ", 10, {{"aa ", 3}}},
    {"aaaaa ", 5, {{"aaaaa", 5}, {"", 0}}},
    {"", 5, {{"", 0}}},
    {"a\n\nb", 10, {{"a", 1}, {"b", 1}}},
    {"\na", 10, {{"", 0}, {"a", 1}}},
    {"abc", 0, {{"a", 1}, {"b", 1}, {"c", 1}}},
    {wide + wide + " x", 3, {{wide + wide, 4}, {"x", 1}}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(tools::split_string_by_width(c.text, c.columns), c.lines) << c.text << " / " << c.columns;

  const auto lines = tools::split_string_by_width(std::string(100, 'x'), 45);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0].first.size(), 46u);
  EXPECT_EQ(lines[1].first.size(), 46u);
  EXPECT_EQ(lines[2].first.size(), 8u);
  EXPECT_EQ(lines[0].second, 46u);
}

TEST_F(text_width, invalid_utf8_is_logged_per_measurement)
{
  log_capture cap("util:ERROR");
  EXPECT_EQ(tools::get_string_width("\x80"), 1u);
  EXPECT_EQ(tools::get_string_width("ok"), 2u);
  EXPECT_EQ(tools::get_string_width("\xff\xfe"), 2u);
  EXPECT_EQ(cap.lines(), (std::vector<std::string>{"util|ERROR|Invalid UTF-8", "util|ERROR|Invalid UTF-8"}));
}

} // namespace
