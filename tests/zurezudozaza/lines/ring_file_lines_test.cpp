// The lines of ring files and spent-output lists, read alone: each refusal names its
// cause, good lines give back exactly what they say.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "zurezudozaza/lines/ring_file_lines.h"

namespace {

std::vector<std::string> lines_of(const std::string& text, std::size_t buffer)
{
  std::istringstream in(text);
  zazorededa::buffered_line_reader reader(in, buffer);
  std::vector<std::string> lines;
  std::string line;
  while (reader.next(line))
    lines.push_back(line);
  return lines;
}

TEST(ring_file_lines, lines_are_cut_at_the_buffer_and_empty_ones_skipped)
{
  EXPECT_EQ(lines_of("a\n\nbbbbbb\nabc\nxyz", 4), (std::vector<std::string>{"a", "bbb", "bbb", "abc", "xyz"}));
  EXPECT_EQ(lines_of("\n\n\n", 256), std::vector<std::string>{});
  EXPECT_EQ(lines_of(std::string(300, 'x'), 256).size(), 2u);
}

const std::string KI = "0123456789abcdefABCDEF0123456789abcdef0123456789abcdef0123456789";

TEST(ring_file_lines, refused_lines)
{
  const std::vector<std::pair<std::string, std::string>> rows = {
    {"zz absolute 1", "Invalid ring specification: "},
    {KI, "Invalid ring specification: "},
    {KI.substr(1) + " absolute 1 2", "Invalid key image: "},
    {KI + " absolute", "Invalid ring type, expected relative or abosolute: "},
    {KI + " absolutely 5", "Invalid ring type, expected relative or abosolute: "},
    {KI + " sideways 5", "Invalid ring type, expected relative or abosolute: "},
    {KI + " absolute ", "Invalid ring: "},
    {KI + " absolute \t ", "Invalid ring: "},
    {KI + " absolute 1 x", "Error reading line: "},
    {KI + " absolute 5 5", "Invalid absolute ring: "},
    {KI + " absolute 6 5", "Invalid absolute ring: "},
    {KI + " relative 5 0", "Invalid relative ring: "},
  };
  for (const auto& row : rows)
  {
    zazorededa::ring_line parsed;
    std::string error;
    EXPECT_FALSE(zazorededa::read_ring_line(row.first, parsed, error)) << row.first;
    EXPECT_EQ(error, row.second) << row.first;
  }
}

TEST(ring_file_lines, accepted_lines)
{
  struct row
  {
    std::string line;
    bool relative;
    std::vector<std::uint64_t> ring;
  } rows[] = {
    {KI + " relative 5 3 2", true, {5, 3, 2}},
    {KI + "\tabsolute\t1\t2 ", false, {1, 2}},
    {KI + " absolute 18446744073709551615", false, {18446744073709551615u}},
    {KI + " relative 0", true, {0}},
  };
  for (const row& r : rows)
  {
    zazorededa::ring_line parsed;
    std::string error;
    ASSERT_TRUE(zazorededa::read_ring_line(r.line, parsed, error)) << r.line << ": " << error;
    EXPECT_EQ(parsed.relative, r.relative);
    EXPECT_EQ(parsed.ring, r.ring);
    EXPECT_EQ(static_cast<unsigned char>(parsed.key_image.data[0]), 0x01u);
    EXPECT_EQ(static_cast<unsigned char>(parsed.key_image.data[31]), 0x89u);
  }
}

TEST(ring_file_lines, spent_lists)
{
  typedef std::vector<std::pair<std::uint64_t, std::uint64_t>> outputs;
  struct row
  {
    std::vector<std::string> lines;
    std::string error; // empty: every line taken
    outputs marked;
  } rows[] = {
    {{"100"}, "First line is not an amount", {}},
    {{"@0", "10*3"}, "", {{0, 10}, {0, 11}, {0, 12}}},
    {{"@0", "7", "@5", "1*2", "9*0"}, "", {{0, 7}, {5, 1}, {5, 2}}},
    // Past the largest index the count is not read: the offset alone is taken.
    {{"@0", "18446744073709551615*1"}, "", {{0, 18446744073709551615u}}},
    {{"@0", "x"}, "Invalid output: x", {}},
    // A count that would pass 2^24 outputs is refused before anything is gathered.
    {{"@0", "0*18446744073709551615"}, "Invalid output: 0*18446744073709551615", {}},
    {{"@0", "1", "0*16777216"}, "Invalid output: 0*16777216", {{0, 1}}},
  };
  for (const row& r : rows)
  {
    zazorededa::spent_list_reader reader;
    std::string error;
    bool ok = true;
    for (const std::string& line : r.lines)
      if (!(ok = reader.add_line(line, error)))
        break;
    EXPECT_EQ(ok, r.error.empty()) << r.lines.back();
    EXPECT_EQ(error, r.error);
    EXPECT_EQ(reader.outputs(), r.marked) << r.lines.back();
  }
}

} // namespace
