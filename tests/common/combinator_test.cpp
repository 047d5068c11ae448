// Reordering by a permutation and listing combinations, over the cases a caller relies on.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "../support/log_capture.h"
#include "common/combinator.h"

namespace
{
using positions = std::vector<std::size_t>;
using letters = std::vector<std::string>;

// The text of the runtime error f throws, or "" when it throws none.
template <typename F>
std::string error_of(F&& f)
{
  try
  {
    f();
  }
  catch (const std::runtime_error& e)
  {
    return e.what();
  }
  return "";
}

TEST(apply_permutation, one_vector_takes_the_named_positions)
{
  struct row
  {
    positions permutation;
    letters before, after;
  } rows[] = {
    {{2, 0, 1}, {"a", "b", "c"}, {"c", "a", "b"}},
    {{1, 0}, {"a", "b"}, {"b", "a"}},
    {{0, 1, 2}, {"a", "b", "c"}, {"a", "b", "c"}},
    {{}, {}, {}},
    {{3, 2, 1, 0}, {"a", "b", "c", "d"}, {"d", "c", "b", "a"}},
    {{1, 2, 3, 0}, {"a", "b", "c", "d"}, {"b", "c", "d", "a"}},
  };
  for (const row& r : rows)
  {
    letters v = r.before;
    tools::apply_permutation(r.permutation, v);
    EXPECT_EQ(r.after, v) << ::testing::PrintToString(r.permutation);
  }
}

TEST(apply_permutation, parallel_vectors_move_in_step_with_one_swap_per_cycle_step)
{
  std::vector<int> numbers = {10, 20};
  letters names = {"ten", "twenty"};
  std::vector<std::pair<std::size_t, std::size_t>> swaps;
  tools::apply_permutation(positions{1, 0}, [&](std::size_t a, std::size_t b) {
    swaps.emplace_back(a, b);
    std::swap(numbers[a], numbers[b]);
    std::swap(names[a], names[b]);
  });
  EXPECT_EQ((std::vector<int>{20, 10}), numbers);
  EXPECT_EQ((letters{"twenty", "ten"}), names);
  EXPECT_EQ(1u, swaps.size());

  // A cycle of length L costs L - 1 swaps; fixed points and the identity cost none.
  struct row
  {
    positions permutation;
    std::size_t swaps;
  } rows[] = {{{}, 0}, {{0, 1, 2}, 0}, {{2, 0, 1}, 2}, {{1, 0, 3, 2}, 2}, {{1, 2, 3, 4, 0}, 4}};
  for (const row& r : rows)
  {
    std::size_t count = 0;
    tools::apply_permutation(r.permutation, [&count](std::size_t, std::size_t) { ++count; });
    EXPECT_EQ(r.swaps, count) << ::testing::PrintToString(r.permutation);
  }
}

TEST(apply_permutation, bad_lists_and_sizes_throw_before_any_swap)
{
  log_capture log("default:ERROR,wallet.vivero2:ERROR");
  for (const positions& bad : {positions{0, 0, 1}, positions{0, 3, 1}})
  {
    std::size_t swaps = 0;
    EXPECT_EQ("Bad permutation", error_of([&] {
                tools::apply_permutation(bad, [&swaps](std::size_t, std::size_t) { ++swaps; });
              }));
    EXPECT_EQ(0u, swaps);
    letters v = {"a", "b", "c"};
    EXPECT_EQ("Bad permutation", error_of([&] { tools::apply_permutation(bad, v); }));
    EXPECT_EQ((letters{"a", "b", "c"}), v);
  }
  letters two = {"a", "b"};
  EXPECT_EQ("Mismatched vector sizes", error_of([&] { tools::apply_permutation(positions{2, 0, 1}, two); }));
  EXPECT_EQ((letters{"a", "b"}), two);
  // The swap form is the construction module's, the vector form the wallet engine's.
  EXPECT_EQ(2u, log.count("default|ERROR|Bad permutation")) << log.text();
  EXPECT_EQ(2u, log.count("wallet.vivero2|ERROR|Bad permutation")) << log.text();
  EXPECT_EQ(1u, log.count("wallet.vivero2|ERROR|Mismatched vector sizes")) << log.text();
}

TEST(combinator, combinations_in_position_order)
{
  struct row
  {
    letters elements;
    std::size_t k;
    std::vector<letters> expected;
  } rows[] = {
    {{"a", "b", "c"}, 2, {{"a", "b"}, {"a", "c"}, {"b", "c"}}},
    {{"a", "b", "c"}, 3, {{"a", "b", "c"}}},
    {{"a", "b"}, 1, {{"a"}, {"b"}}},
    {{"a", "b", "c", "d"}, 2, {{"a", "b"}, {"a", "c"}, {"a", "d"}, {"b", "c"}, {"b", "d"}, {"c", "d"}}},
  };
  for (const row& r : rows)
  {
    tools::Combinator<std::string> c(r.elements);
    EXPECT_EQ(r.expected, c.combine(r.k)) << r.k << " of " << r.elements.size();
    // A second call answers afresh rather than appending to the first.
    EXPECT_EQ(r.expected, c.combine(r.k));
  }
}

TEST(combinator, counts_agree_with_the_binomial_coefficient)
{
  std::vector<int> elements;
  for (int i = 0; i < 9; ++i)
    elements.push_back(i);
  tools::Combinator<int> c(elements);
  for (std::uint32_t k = 1; k <= elements.size(); ++k)
  {
    const auto all = c.combine(k);
    EXPECT_EQ(tools::combinations_count(k, elements.size()), all.size()) << k;
    for (std::size_t i = 1; i < all.size(); ++i)
      EXPECT_LT(all[i - 1], all[i]) << "lexicographic order at " << i;
  }
}

TEST(combinator, k_out_of_range_throws)
{
  tools::Combinator<std::string> three({"a", "b", "c"});
  const auto first = three.combine(1);
  EXPECT_EQ("k must be smaller than elements number", error_of([&] { three.combine(4); }));
  EXPECT_EQ("k must be greater than zero", error_of([&] { three.combine(0); }));
  tools::Combinator<std::string> none({});
  EXPECT_EQ("k must be greater than zero", error_of([&] { none.combine(0); }));
  EXPECT_EQ("k must be smaller than elements number", error_of([&] { none.combine(1); }));
  EXPECT_EQ(first, three.combine(1));
}
} // namespace
