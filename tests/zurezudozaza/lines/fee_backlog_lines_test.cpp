// The fee command's backlog lines and its typical transaction sizes.
#include <gtest/gtest.h>

#include "zurezudozaza/lines/fee_backlog_lines.h"

namespace {

using zazorededa::backlog_lines;
using blocks_t = std::vector<std::pair<std::uint64_t, std::uint64_t>>;

TEST(fee_backlog_lines, typical_sizes_under_both_fee_rules)
{
  const auto per_byte = zazorededa::typical_tx_size_for(true);
  EXPECT_STREQ(per_byte.unit_word, "byte");
  EXPECT_EQ(per_byte.min_weight, 2500u);
  EXPECT_EQ(per_byte.max_weight, 2500u);
  EXPECT_EQ(per_byte.charged_size, 2500u);
  const auto per_kb = zazorededa::typical_tx_size_for(false);
  EXPECT_STREQ(per_kb.unit_word, "kB");
  EXPECT_EQ(per_kb.min_weight, 13u * 1024);
  EXPECT_EQ(per_kb.max_weight, 13u * 1024 + 1023);
  EXPECT_EQ(per_kb.charged_size, 13u);
}

TEST(fee_backlog_lines, empty_pool_has_four_no_backlog_lines)
{
  EXPECT_EQ(backlog_lines(blocks_t(4, {0, 0}), 0),
            (std::vector<std::string>{"No backlog at priority 1", "No backlog at priority 2", "No backlog at priority 3",
                                      "No backlog at priority 4"}));
}

TEST(fee_backlog_lines, current_marker_and_count_forms)
{
  struct
  {
    blocks_t blocks;
    std::uint32_t setting;
    std::vector<std::string> expected;
  } const cases[] = {
      // Setting 0 marks priority 2; one block for both weights takes the single form.
      {{{1, 1}, {1, 1}, {0, 0}, {0, 0}},
       0,
       {"1 block (1 minutes) backlog at priority 1", "1 block (1 minutes) backlog at priority 2 (current)",
        "No backlog at priority 3", "No backlog at priority 4"}},
      {{{7, 7}, {5, 5}, {3, 3}, {2, 2}},
       4,
       {"7 block (7 minutes) backlog at priority 1", "5 block (5 minutes) backlog at priority 2",
        "3 block (3 minutes) backlog at priority 3", "2 block (2 minutes) backlog at priority 4 (current)"}},
      // The range form never carries the marker, even at the current priority.
      {{{9, 4}, {6, 2}, {1, 1}, {0, 0}},
       2,
       {"9 to 4 block (9 to 4 minutes) backlog at priority 1", "6 to 2 block (6 to 2 minutes) backlog at priority 2",
        "1 block (1 minutes) backlog at priority 3", "No backlog at priority 4"}},
      // A count whose minutes would pass 2^64 in 64-bit arithmetic must not wrap.
      {{{18446744073709551615u, 18446744073709551615u}, {0, 0}, {0, 0}, {0, 0}},
       1,
       {"18446744073709551615 block (18446744073709551615 minutes) backlog at priority 1 (current)",
        "No backlog at priority 2", "No backlog at priority 3", "No backlog at priority 4"}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(backlog_lines(c.blocks, c.setting), c.expected);
}

} // namespace
