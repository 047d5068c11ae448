// The history's selector words, row order, console lines and CSV lines, without an
// engine. Column layouts are checked against the C library's printf.
#include <cstdarg>
#include <cstdio>

#include <gtest/gtest.h>

#include "common/value_format.h"
#include "zurezudozaza/lines/csv_row.h"
#include "zurezudozaza/lines/transfer_history_lines.h"

namespace history_lines_test {

using zazorededa::history_selection;
using zazorededa::transfer_view;

std::string printf_text(const char* format, ...)
{
  char buffer[1024];
  va_list ap;
  va_start(ap, format);
  std::vsnprintf(buffer, sizeof(buffer), format, ap);
  va_end(ap);
  return buffer;
}

TEST(history_words, selectors_indices_and_heights)
{
  constexpr std::uint64_t top = std::numeric_limits<std::uint64_t>::max();
  struct row
  {
    std::vector<std::string> words;
    const char* kinds;  // incoming, outgoing, pending, failed, pool, coinbase as 1/0
    std::set<std::uint32_t> indices;
    std::uint64_t min, max;
    std::vector<std::string> left;
  } rows[] = {
    {{}, "111111", {}, 0, top, {}},
    {{"in"}, "100011", {}, 0, top, {}},
    {{"incoming"}, "100011", {}, 0, top, {}},
    {{"out"}, "011100", {}, 0, top, {}},
    {{"outgoing"}, "011100", {}, 0, top, {}},
    {{"pending"}, "001010", {}, 0, top, {}},
    {{"failed"}, "000100", {}, 0, top, {}},
    {{"pool"}, "000010", {}, 0, top, {}},
    {{"coinbase"}, "000001", {}, 0, top, {}},
    {{"all"}, "111111", {}, 0, top, {}},
    {{"both"}, "111111", {}, 0, top, {}},
    // No selector: the word stays and is read as the lowest height.
    {{"5"}, "111111", {}, 5, top, {}},
    {{"100", "200"}, "111111", {}, 100, 200, {}},
    {{"in", "index=0,1", "output=x"}, "100011", {0, 1}, 0, top, {"output=x"}},
    // The index word after a height stops the heights and is left over.
    {{"100", "index=1"}, "111111", {}, 100, top, {"index=1"}},
    {{"out", "index=3,3,2", "7", "9", "x"}, "011100", {2, 3}, 7, 9, {"x"}},
    {{"18446744073709551615"}, "111111", {}, top, top, {}},
    {{"index=4"}, "111111", {4}, 0, top, {}},
    {{"1", "2", "3"}, "111111", {}, 1, 2, {"3"}},
    // Equal heights select nothing but are no contradiction.
    {{"7", "7"}, "111111", {}, 7, 7, {}},
  };
  for (row& r : rows)
  {
    std::vector<std::string> words = r.words;
    history_selection s;
    std::string error;
    ASSERT_TRUE(zazorededa::read_history_words(words, s, error)) << error;
    const std::string kinds = std::string() + "01"[s.incoming] + "01"[s.outgoing] + "01"[s.pending] +
                              "01"[s.failed] + "01"[s.pool] + "01"[s.coinbase];
    const std::string what = r.words.empty() ? std::string("(none)") : r.words.front();
    EXPECT_EQ(r.kinds, kinds) << what;
    EXPECT_EQ(r.indices, s.indices) << what;
    EXPECT_EQ(r.min, s.min_height) << what;
    EXPECT_EQ(r.max, s.max_height) << what;
    EXPECT_EQ(r.left, words) << what;
  }
}

TEST(history_words, refusals)
{
  struct row
  {
    std::vector<std::string> words;
    const char* error;
  } rows[] = {
    {{"abc"}, "bad min_height parameter: abc"},
    // Selectors are exact words.
    {{"IN"}, "bad min_height parameter: IN"},
    {{"in", "-1"}, "bad min_height parameter: -1"},
    {{"+5"}, "bad min_height parameter: +5"},
    {{"18446744073709551616"}, "bad min_height parameter: 18446744073709551616"},
    {{"1", "x"}, "bad max_height parameter: x"},
    {{"index=1,x"}, "failed to parse index: x"},
    {{"out", "index="}, "failed to parse index: "},
    {{"index=4294967296"}, "failed to parse index: 4294967296"},
    // A maximum below the minimum selects nothing.
    {{"all", "10", "5"}, "bad max_height parameter: 5 is below min_height 10"},
    {{"18446744073709551615", "0"}, "bad max_height parameter: 0 is below min_height 18446744073709551615"},
  };
  for (row& r : rows)
  {
    history_selection s;
    std::string error;
    EXPECT_FALSE(zazorededa::read_history_words(r.words, s, error)) << r.error;
    EXPECT_EQ(r.error, error);
  }
}

transfer_view view(const std::string& type, std::uint64_t height, std::uint64_t timestamp)
{
  transfer_view v;
  v.type = type;
  v.confirmed = type == "in" || type == "out" || type == "block";
  if (v.confirmed)
    v.block = height;
  else
    v.block = type;
  v.timestamp = timestamp;
  v.direction = type == "pool" ? "in" : (v.confirmed ? type : std::string("out"));
  return v;
}

TEST(history_rows, order)
{
  std::vector<transfer_view> rows = {
    view("pool", 0, 5),   view("pending", 0, 9), view("out", 20, 1), view("in", 3, 8),  view("failed", 0, 4),
    view("block", 100, 0), view("pending", 0, 2), view("in", 20, 0), view("pool", 0, 1), view("in", 9, 3),
  };
  zazorededa::sort_transfer_views(rows);
  std::string order;
  for (const transfer_view& r : rows)
    order += zazorededa::block_text(r) + "@" + std::to_string(r.timestamp) + " ";
  EXPECT_EQ("3@8 9@3 20@0 20@1 100@0 failed@4 pending@2 pending@9 pool@1 pool@5 ", order);
}

TEST(history_rows, console_lines_and_colours)
{
  transfer_view out = view("out", 1234, 1800000000);
  out.amount = 150000000;
  out.hash.data[0] = char(0xab);
  out.payment_id = "0000000000000000";
  out.fee = 123450;
  out.outputs = {{"TvAddressOne", 150000000}, {"TvAddressTwo", 5}};
  out.index = {3, 0};
  out.note = "rent";
  out.unlocked = "-";
  const std::string hash = "ab" + std::string(62, '0');
  const std::string when = tools::get_human_readable_timestamp(1800000000);
  EXPECT_EQ(printf_text("%8.8s %6.6s %8.8s %25.25s %20.20s %s %s %14.14s %s %s - %s", "1234", "out", "-",
                        when.c_str(), "1.50000000", hash.c_str(), "0000000000000000", "0.00123450",
                        "TvAddressOne:1.50000000, TvAddressTwo:0.00000005", "0, 3", "rent"),
            zazorededa::history_line(out));
  EXPECT_EQ(orvik::console_color_magenta, zazorededa::history_line_colour(out));

  // Incoming: the address cut to six characters; a long lock text cut to eight.
  transfer_view in = view("in", 123456789, 0);
  in.outputs = {{"TvReceiverAddress", 7}};
  in.unlocked = "a long time";
  in.payment_id = std::string(64, 'f');
  const std::string line = zazorededa::history_line(in);
  EXPECT_EQ(0u, line.find("123456789     in a long t ")) << line;
  EXPECT_NE(std::string::npos, line.find(" " + std::string(64, 'f') + " ")) << line;
  EXPECT_NE(std::string::npos, line.find(" TvRece:0.00000007  - ")) << line;
  EXPECT_EQ(orvik::console_color_green, zazorededa::history_line_colour(in));

  transfer_view none = view("pending", 0, 0);
  EXPECT_NE(std::string::npos, zazorededa::history_line(none).find(" - ")) << zazorededa::history_line(none);
  EXPECT_EQ(0u, zazorededa::history_line(none).find(" pending    out")) << zazorededa::history_line(none);
  EXPECT_EQ(orvik::console_color_default, zazorededa::history_line_colour(none));
  EXPECT_EQ(orvik::console_color_red, zazorededa::history_line_colour(view("failed", 0, 0)));
  EXPECT_EQ(orvik::console_color_default, zazorededa::history_line_colour(view("pool", 0, 0)));
  EXPECT_EQ(orvik::console_color_green, zazorededa::history_line_colour(view("block", 1, 0)));
}

TEST(csv_lines, fields_quoted_only_when_they_must_be)
{
  struct row
  {
    const char* text;
    bool always;
    const char* field;
  } rows[] = {
    {"plain", false, "plain"},
    {"", false, ""},
    {"", true, "\"\""},
    {"0, 1", true, "\"0, 1\""},
    {"a, b", false, "\"a, b\""},
    {"a, \"b\"", false, "\"a, \"\"b\"\"\""},
    {"\"", false, "\"\"\"\""},
    {"two\nlines", false, "\"two\nlines\""},
    {"cr\r", false, "\"cr\r\""},
    {"semi;colon 'q'", false, "semi;colon 'q'"},
  };
  for (const row& r : rows)
    EXPECT_EQ(r.field, zazorededa::csv_field(r.text, r.always)) << r.text;
}

TEST(csv_lines, widths_apply_before_quoting)
{
  using zazorededa::csv_column;
  const std::vector<csv_column> columns = {{8, false}, {4}, {0, true, true}, {0}};
  // The cut leaves "a,bc", which then needs quotes; the uncut column keeps its overflow.
  EXPECT_EQ("123456789,\"a,bc\",\"1, 2\",x\n", zazorededa::csv_line(columns, {"123456789", "a,bcdef", "1, 2", "x"}));
  EXPECT_EQ("       7,  ab,\"\",\n", zazorededa::csv_line(columns, {"7", "ab"}));
  // A cut can remove the character that needed quotes.
  EXPECT_EQ("    pool,abcd,\"\",\"n,\"\"\"\n", zazorededa::csv_line(columns, {"pool", "abcd,", "", "n,\""}));
  EXPECT_EQ("  x", zazorededa::fit_column("x", 3, true));
  EXPECT_EQ("xyz", zazorededa::fit_column("xyz", 2, false));
  EXPECT_EQ("xy", zazorededa::fit_column("xyz", 2, true));
}

TEST(history_rows, key_text_is_every_key_in_order)
{
  crypto::secret_key main_key;
  std::vector<crypto::secret_key> more(2);
  std::string expected;
  for (int i = 0; i < 32; ++i)
  {
    reinterpret_cast<std::uint8_t*>(&main_key)[i] = std::uint8_t(i * 8 + 1);
    reinterpret_cast<std::uint8_t*>(&more[0])[i] = std::uint8_t(255 - i);
    reinterpret_cast<std::uint8_t*>(&more[1])[i] = std::uint8_t(i == 31 ? 0xa0 : 0);
  }
  for (int i = 0; i < 32; ++i)
    expected += printf_text("%02x", i * 8 + 1);
  for (int i = 0; i < 32; ++i)
    expected += printf_text("%02x", 255 - i);
  expected += std::string(62, '0') + "a0";
  const orvik::wipeable_string all = zazorededa::get_tx_key_stream(main_key, more);
  const orvik::wipeable_string main_only = zazorededa::get_tx_key_stream(main_key, {});
  EXPECT_EQ(expected, std::string(all.data(), all.size()));
  EXPECT_EQ(expected.substr(0, 64), std::string(main_only.data(), main_only.size()));
}

} // namespace history_lines_test
