// Input selection over owned outputs put straight into an offline engine: preferred
// RingCT inputs, relatedness, the least related candidate, the filters and the index
// list helpers.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "input_selection_support.h"
#include "../support/log_support.h"
#include "known_random_state.h"
#include "wallet/spend/index_lists.h"
#include "wallet/spend/relatedness_picks.h"

namespace
{
using namespace selection_test;
using indices = std::vector<std::size_t>;
constexpr std::uint64_t COIN = 100000000; // eight decimal places

// What a wallet_internal_error carries, or "" when none is thrown.
template <typename F>
std::string internal_error_of(F&& f)
{
  try
  {
    f();
  }
  catch (const tools::error::wallet_internal_error& e)
  {
    return e.what();
  }
  return "";
}

struct input_selection : ::testing::Test, owned_outputs
{
};

// ------------------------------------------------------------------ relatedness

TEST_F(input_selection, relatedness_follows_transaction_and_height_distance)
{
  struct row
  {
    std::uint64_t h0, h1;
    bool same_tx;
    float expected;
  } rows[] = {
    {100, 500, true, 1.0f}, {100, 100, false, 0.9f},  {100, 101, false, 0.8f},  {101, 100, false, 0.8f},
    {100, 102, false, 0.2f}, {109, 100, false, 0.2f}, {100, 110, false, 0.0f},  {0, 5000000, false, 0.0f},
    // Heights a 32-bit difference would fold onto each other.
    {5, 5 + (std::uint64_t(1) << 32), false, 0.0f}, {0, (std::uint64_t(1) << 32) + 1, false, 0.0f},
  };
  for (const row& r : rows)
  {
    tools::transfer_details a, b;
    a.m_block_height = r.h0;
    b.m_block_height = r.h1;
    a.m_txid = id_of(1);
    b.m_txid = id_of(r.same_tx ? 1 : 2);
    EXPECT_EQ(r.expected, w->get_output_relatedness(a, b)) << r.h0 << " and " << r.h1;
    EXPECT_EQ(r.expected, w->get_output_relatedness(b, a)) << r.h1 << " and " << r.h0;
  }
}

// ------------------------------------------------------------------ preferred RingCT inputs

TEST_F(input_selection, one_output_alone_when_one_covers_the_amount)
{
  w->m_ignore_outputs_below = 2 * COIN;
  w->m_ignore_outputs_above = 9 * COIN;
  receive(1 * COIN);                      // 0: below the range
  receive(20 * COIN);                     // 1: above the range
  receive(5 * COIN, 100, false);          // 2: not RingCT
  receive(6 * COIN, 100, true, {1, 0});   // 3: another account
  receive(6 * COIN, 100, true, {0, 3});   // 4: a minor index not asked for
  receive(6 * COIN).m_spent = true;       // 5
  receive(6 * COIN).m_frozen = true;      // 6
  receive(6 * COIN, CHAIN_HEIGHT - 5);    // 7: too young
  receive(3 * COIN);                      // 8: too small for 4 COIN
  receive(9 * COIN + 1);                  // 9: one atom above
  receive(2 * COIN - 1);                  // 10: one atom below
  receive(9 * COIN);                      // 11: at the upper bound
  receive(2 * COIN);                      // 12: at the lower bound
  const std::set<std::uint32_t> minors = {0, 1};
  struct row
  {
    std::uint64_t needed;
    indices expected;
  } rows[] = {
    {0, {8}}, {4 * COIN, {11}}, {2 * COIN, {8}}, {9 * COIN, {11}},
  };
  for (const row& r : rows)
    EXPECT_EQ(r.expected, w->pick_preferred_rct_inputs(r.needed, 0, minors)) << r.needed;

  // Only the upper bound left: the lower-bound output alone covers small amounts.
  at(8).m_spent = true;
  at(11).m_spent = true;
  EXPECT_EQ(indices{12}, w->pick_preferred_rct_inputs(0, 0, minors));

  // The single pass does not look at the partial key image flag.
  at(12).m_key_image_partial = true;
  EXPECT_EQ(indices{12}, w->pick_preferred_rct_inputs(0, 0, minors));
}

TEST_F(input_selection, outputs_outside_the_range_are_logged_and_passed_over)
{
  w->m_ignore_outputs_below = 2 * COIN;
  w->m_ignore_outputs_above = 9 * COIN;
  receive(2 * COIN - 1);
  receive(9 * COIN + 1);
  receive(9 * COIN);
  log_test::capture log("wallet.vivero2:DEBUG");
  EXPECT_EQ(indices{2}, w->pick_preferred_rct_inputs(COIN, 0, {0}));
  EXPECT_TRUE(log.has("wallet.vivero2|DEBUG|pick_preferred_rct_inputs: needed_money 1.00000000")) << log.text();
  EXPECT_TRUE(log.has("Ignoring output 0 of amount 1.99999999 which is outside prescribed range "
                      "[2.00000000, 9.00000000]"))
    << log.text();
  EXPECT_TRUE(log.has("Ignoring output 1 of amount 9.00000001 which is outside prescribed range "
                      "[2.00000000, 9.00000000]"))
    << log.text();
  EXPECT_TRUE(log.has("We can use 2 alone: 9.00000000")) << log.text();
}

TEST_F(input_selection, the_least_related_pair_of_one_subaddress)
{
  // Heights 100, 100 and 110 in three transactions, every pair covering 10 COIN.
  receive(6 * COIN, 100);
  receive(6 * COIN, 100);
  receive(6 * COIN, 110);
  log_test::capture log("wallet.vivero2:DEBUG");
  EXPECT_EQ((indices{0, 2}), w->pick_preferred_rct_inputs(10 * COIN, 0, {0}));
  const std::vector<std::string> lines = log.lines();
  std::vector<std::string> steps;
  for (const std::string& l : lines)
    if (l.find("with input") != std::string::npos || l.find("we could use") != std::string::npos ||
        l.find("Considering input") != std::string::npos)
      steps.push_back(l);
  const std::vector<std::string> expected = {
    "wallet.vivero2|DEBUG|Considering input 0, 6.00000000",
    "wallet.vivero2|DEBUG|  with input 1, 6.00000000, relatedness 0.9",
    "wallet.vivero2|WARNING|we could use 0 and 1",
    "wallet.vivero2|DEBUG|  with input 2, 6.00000000, relatedness 0",
    "wallet.vivero2|WARNING|we could use 0 and 2",
  };
  EXPECT_EQ(expected, steps) << log.text();
}

TEST_F(input_selection, pair_rules)
{
  struct output
  {
    std::uint64_t amount, height;
    zazorededa::subaddress_index index;
    std::uint64_t tx_number; // 0: a transaction of its own
    bool frozen = false, partial = false;
  };
  const zazorededa::subaddress_index main{0, 0}, first{0, 1}, other_account{1, 0};
  struct row
  {
    const char* what;
    std::vector<output> outputs;
    indices expected;
  } rows[] = {
    {"different subaddresses of the account are never paired",
     {{6 * COIN, 100, main, 0}, {6 * COIN, 300, first, 0}}, {}},
    {"nor outputs of another account", {{6 * COIN, 100, main, 0}, {6 * COIN, 300, other_account, 0}}, {}},
    {"two outputs of one transaction are never a pair", {{6 * COIN, 100, main, 7}, {6 * COIN, 100, main, 7}}, {}},
    {"a pair of the other subaddress asked for", {{6 * COIN, 100, first, 0}, {6 * COIN, 300, first, 0}}, {0, 1}},
    {"equal relatedness: the first pair found",
     {{6 * COIN, 100, main, 0}, {6 * COIN, 100, main, 0}, {6 * COIN, 100, main, 0}}, {0, 1}},
    {"the first pair of relatedness 0 at once",
     {{6 * COIN, 100, main, 0}, {6 * COIN, 300, main, 0}, {6 * COIN, 500, main, 0}}, {0, 1}},
    {"frozen outputs are never paired",
     {{6 * COIN, 100, main, 0, true}, {6 * COIN, 300, main, 0}, {6 * COIN, 301, main, 0, true}}, {}},
    {"nor outputs with a partial key image",
     {{6 * COIN, 100, main, 0, false, true}, {6 * COIN, 300, main, 0}, {6 * COIN, 301, main, 0, false, true}}, {}},
    {"the pair must cover the amount", {{4 * COIN, 100, main, 0}, {5 * COIN, 300, main, 0}}, {}},
    {"a pair past a partial output", {{6 * COIN, 100, main, 0, false, true}, {5 * COIN, 300, main, 0},
                                      {5 * COIN, 302, main, 0}}, {1, 2}},
  };
  for (const row& r : rows)
  {
    SCOPED_TRACE(r.what);
    access::transfers(*w).clear();
    for (const output& o : r.outputs)
    {
      tools::transfer_details& td = receive(o.amount, o.height, true, o.index, o.tx_number);
      td.m_frozen = o.frozen;
      td.m_key_image_partial = o.partial;
    }
    EXPECT_EQ(r.expected, w->pick_preferred_rct_inputs(10 * COIN, 0, {0, 1}));
  }
}

// ------------------------------------------------------------------ least related candidate

TEST_F(input_selection, pop_best_value_prefers_the_least_related)
{
  receive(5, 100, true, {0, 0}, 1); // 0: selected
  receive(9, 100);                  // 1: same block as 0
  receive(7, 101);                  // 2: adjacent block
  receive(8, 100, true, {0, 0}, 1); // 3: same transaction as 0
  receive(6, 300);                  // 4: far
  receive(3, 300);                  // 5: far, smaller
  receive(3, 400);                  // 6: far, as small
  struct row
  {
    indices candidates, selected;
    bool smallest;
    std::size_t expected;
    indices left;
  } rows[] = {
    {{1, 2, 4}, {0}, true, 4, {1, 2}},
    {{3, 1, 2}, {0}, true, 2, {3, 1}},
    {{3, 1}, {0}, true, 1, {3}},
    {{3}, {0}, true, 3, {}},
    {{4, 5, 6, 1}, {}, true, 5, {4, 1, 6}},   // empty selection: smallest amount, first of equals
    {{6, 5, 4}, {}, true, 6, {4, 5}},
    {{1, 4}, {0, 4}, true, 1, {4}},           // 4, selected already, is related 1.0 to itself
  };
  for (const row& r : rows)
  {
    indices candidates = r.candidates;
    EXPECT_EQ(r.expected, w->pop_best_value(candidates, r.selected, r.smallest))
      << ::testing::PrintToString(r.candidates);
    EXPECT_EQ(r.left, candidates);
  }
  // With one least related candidate the random tie-break has no choice.
  indices candidates = {1, 2, 4};
  EXPECT_EQ(4u, w->pop_best_value(candidates, {0}, false));

  // The transfers list given replaces the engine's own.
  tools::owned_output_list others(2);
  others[0].m_amount = 50;
  others[1].m_amount = 40;
  others[0].m_txid = id_of(1);
  others[1].m_txid = id_of(2);
  candidates = {0, 1};
  EXPECT_EQ(1u, w->pop_best_value_from(others, candidates, {}, true));

  candidates.clear();
  EXPECT_EQ("Vector must be non-empty", internal_error_of([&] { w->pop_best_value(candidates, {}, true); }));
  EXPECT_EQ("Vector must be non-empty", internal_error_of([&] { w->pop_best_value(candidates, {}, false); }));
}

TEST_F(input_selection, pop_best_value_draws_ties_uniformly)
{
  // Four equally unrelated candidates; each should come first a quarter of the time.
  for (std::uint64_t h : {100, 200, 300, 400})
    receive(5, h);
  constexpr int draws = 40000;
  std::map<std::size_t, int> first;
  for (int i = 0; i < draws; ++i)
  {
    indices candidates = {0, 1, 2, 3};
    ++first[w->pop_best_value(candidates, {}, false)];
    ASSERT_EQ(3u, candidates.size());
  }
  // Six standard deviations of a binomial count: a false alarm about once in 10^8 runs.
  const double p = 0.25, mean = draws * p, sd = std::sqrt(draws * p * (1 - p));
  ASSERT_EQ(4u, first.size());
  for (const auto& entry : first)
    EXPECT_LT(std::fabs(entry.second - mean), 6 * sd) << "candidate " << entry.first << " drawn " << entry.second;

  // Among ties only: the related candidate is never drawn.
  receive(5, 100); // 4: same block as 0
  for (int i = 0; i < 2000; ++i)
  {
    indices candidates = {4, 1, 2};
    EXPECT_NE(4u, w->pop_best_value(candidates, {0}, false));
  }
}

// The sweep's kept relatedness picks what pop_best_value picks, draw for draw: two lists
// taken from in turns, transactions of several sizes, outputs in one block, neighbouring
// blocks, a few blocks apart and far, some sharing a transaction.
TEST_F(input_selection, kept_relatedness_picks_as_pop_best_value_does)
{
  for (std::uint64_t i = 0; i < 90; ++i)
    receive(1 + i % 7, 100 + (i * 37) % 41, true, {0, 0}, i % 5 == 0 ? 1 + i % 3 : 0);
  indices first_list, second_list;
  for (std::size_t i = 0; i < 90; ++i)
    (i % 3 ? first_list : second_list).push_back(i);
  const std::size_t sizes[] = {1, 4, 9, 2, 13, 6, 25, 30};
  const test_random::known_state_scope known(5);
  const auto sweep = [&](bool kept) {
    indices a = first_list, b = second_list, picks, selected;
    tools::candidates_by_relatedness a_left(access::transfers(*w), a), b_left(access::transfers(*w), b);
    known.restart();
    for (std::size_t size : sizes)
    {
      selected.clear();
      a_left.restart();
      b_left.restart();
      for (std::size_t k = 0; k < size && !(a.empty() && b.empty()); ++k)
      {
        const bool from_b = a.empty() || (!b.empty() && k % 3 == 2);
        const std::size_t pick = kept ? (from_b ? b_left : a_left).pop() : w->pop_best_value(from_b ? b : a, selected);
        selected.push_back(pick);
        if (kept)
        {
          a_left.selected(pick);
          b_left.selected(pick);
        }
        picks.push_back(pick);
      }
    }
    EXPECT_TRUE(a.empty() && b.empty());
    return picks;
  };
  const indices expected = sweep(false);
  ASSERT_EQ(90u, expected.size());
  EXPECT_EQ(expected, sweep(true));
}

TEST_F(input_selection, select_transfers_stops_once_the_amount_is_covered)
{
  for (std::uint64_t h : {100, 200, 300, 400})
    receive(10, h);
  struct row
  {
    std::uint64_t needed;
    std::uint64_t total;
    std::size_t count;
  } rows[] = {{0, 0, 0}, {1, 10, 1}, {10, 10, 1}, {11, 20, 2}, {40, 40, 4}, {41, 40, 4}, {1000, 40, 4}};
  for (const row& r : rows)
  {
    indices selected;
    EXPECT_EQ(r.total, w->select_transfers(r.needed, {0, 1, 2, 3}, selected)) << r.needed;
    EXPECT_EQ(r.count, selected.size()) << r.needed;
    EXPECT_EQ(r.count, std::set<std::size_t>(selected.begin(), selected.end()).size());
  }
  // Already selected outputs stay, and the next ones are the least related to them.
  receive(10, 100); // 4: same block as 0
  indices selected = {0};
  EXPECT_EQ(10u, w->select_transfers(5, {4, 2}, selected));
  EXPECT_EQ((indices{0, 2}), selected);
}

// ------------------------------------------------------------------ filters

TEST_F(input_selection, second_output_and_ringct_filters)
{
  receive(5, 100, true);  // 0
  receive(5, 100, false); // 1
  receive(5, 100, true);  // 2
  receive(5, 100, false); // 3
  struct row
  {
    bool rct;
    std::size_t chosen;
    indices transfers, dust;
    bool expected;
  } rows[] = {
    {false, 0, {0}, {2}, false}, {true, 2, {0}, {2}, false}, {true, 1, {0}, {}, true},
    {true, 0, {}, {2}, true},    {true, 1, {1}, {3}, false}, {true, 1, {}, {}, false},
    {true, 1, {1, 2}, {3}, true}, {true, 5, {0, 2}, {0, 2}, false},
  };
  for (const row& r : rows)
    EXPECT_EQ(r.expected, w->should_pick_a_second_output(r.rct, r.chosen, r.transfers, r.dust))
      << r.rct << " " << r.chosen << " " << ::testing::PrintToString(r.transfers) << ::testing::PrintToString(r.dust);

  EXPECT_EQ((indices{2, 0}), w->get_only_rct({1, 2, 3}, {0, 1}));
  EXPECT_EQ((indices{0, 2, 2}), w->get_only_rct({0, 2}, {3, 2}));
  EXPECT_EQ(indices{}, w->get_only_rct({1, 3}, {}));
}

TEST_F(input_selection, unspent_amounts_are_distinct_keys_ascending)
{
  receive(7, 100, true);
  receive(100, 100, false);
  receive(9, 100, true);
  receive(20, 100, false);
  receive(20, 100, false);
  EXPECT_EQ((std::vector<std::uint64_t>{0, 20, 100}), w->get_unspent_amounts_vector(false));

  receive(55, 100, false).m_frozen = true;
  tools::transfer_details& pool_spend = receive(60, 100, false);
  pool_spend.m_spent = true; // seen in the pool only
  receive(70, 100, false).m_spent_height = 90;
  at(7).m_spent = true;
  EXPECT_EQ((std::vector<std::uint64_t>{0, 20, 100}), w->get_unspent_amounts_vector(false));
  EXPECT_EQ((std::vector<std::uint64_t>{0, 20, 60, 100}), w->get_unspent_amounts_vector(true));
}

TEST_F(input_selection, available_outputs_pass_the_predicate_in_index_order)
{
  receive(1);                          // 0
  receive(2).m_spent = true;           // 1
  receive(3).m_frozen = true;          // 2
  receive(4).m_key_image_partial = true; // 3
  receive(5, CHAIN_HEIGHT - 9);        // 4: too young
  receive(6);                          // 5
  receive(7);                          // 6
  tools::transfer_details& locked = receive(8); // 7: locked to a height not reached
  locked.m_tx.edit([&](zazorededa::transaction_prefix& p) { p.unlock_time = CHAIN_HEIGHT + 1; });
  std::vector<std::uint64_t> asked;
  const indices all = w->select_available_outputs([&](const tools::transfer_details& td) {
    asked.push_back(td.amount());
    return td.amount() != 6;
  });
  EXPECT_EQ((indices{0, 6}), all);
  EXPECT_EQ((std::vector<std::uint64_t>{1, 6, 7}), asked) << "only outputs that pass the other tests are asked about";
}

// ------------------------------------------------------------------ index lists

TEST(index_lists, pop_index_moves_the_last_element_into_the_gap)
{
  struct row
  {
    indices before;
    std::size_t position, value;
    indices after;
  } rows[] = {
    {{5, 6, 7}, 0, 5, {7, 6}}, {{5, 6, 7}, 2, 7, {5, 6}}, {{5, 6, 7}, 1, 6, {5, 7}}, {{9}, 0, 9, {}},
  };
  for (const row& r : rows)
  {
    indices v = r.before;
    EXPECT_EQ(r.value, tools::pop_index(v, r.position));
    EXPECT_EQ(r.after, v);
  }
}

TEST(index_lists, pop_index_refuses_a_missing_position)
{
  // Answering 0 would hand back a valid-looking index; the caller gets an error instead.
  log_test::capture log("wallet.vivero2:ERROR");
  indices empty;
  EXPECT_EQ("Vector must be non-empty", internal_error_of([&] { tools::pop_index(empty, 0); }));
  EXPECT_TRUE(empty.empty());
  indices three = {5, 6, 7};
  EXPECT_EQ("idx out of bounds", internal_error_of([&] { tools::pop_index(three, 3); }));
  EXPECT_EQ((indices{5, 6, 7}), three);
  EXPECT_TRUE(log.has("wallet.vivero2|ERROR|Vector must be non-empty")) << log.text();
  EXPECT_TRUE(log.has("wallet.vivero2|ERROR|idx out of bounds")) << log.text();
}

TEST(index_lists, pop_if_present_and_strjoin)
{
  indices v = {4, 8, 4, 9};
  tools::pop_if_present(v, 4);
  EXPECT_EQ((indices{9, 8, 4}), v);
  tools::pop_if_present(v, 5);
  EXPECT_EQ((indices{9, 8, 4}), v);
  tools::pop_if_present(v, 4);
  EXPECT_EQ((indices{9, 8}), v);

  EXPECT_EQ("3 14 15", tools::strjoin({3, 14, 15}, " "));
  EXPECT_EQ("42", tools::strjoin({42}, " "));
  EXPECT_EQ("", tools::strjoin({}, " "));
}
} // namespace
