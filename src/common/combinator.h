// Counting and listing combinations, and reordering parallel sequences by a permutation.
#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <utility>
#include <vector>

#include "orvik/log.h"

namespace tools {

// n choose k in 64-bit arithmetic; products beyond 64 bits wrap, so keep n small.
// Throws std::runtime_error("k must not be greater than n") when k > n.
std::uint64_t combinations_count(std::uint32_t k, std::uint32_t n);

// All k-element combinations of a list, in lexicographic order of their positions;
// inside one combination the elements keep the list's order.
template <typename T>
class Combinator
{
public:
  explicit Combinator(const std::vector<T>& elements) : m_elements(elements) {}

  // Throws std::runtime_error for k of 0 or above the element count; a failed call
  // leaves the previous result as it was.
  std::vector<std::vector<T>> combine(std::size_t k)
  {
    if (k > m_elements.size())
      throw std::runtime_error("k must be smaller than elements number");
    if (k == 0)
      throw std::runtime_error("k must be greater than zero");
    m_found.clear();
    doCombine(0, k);
    return m_found;
  }

private:
  // REQUIRES: 1 <= k <= m_elements.size() - from.
  void doCombine(std::size_t from, std::size_t k)
  {
    m_chosen.push_back(0);
    for (std::size_t i = from; i <= m_elements.size() - k; ++i)
    {
      m_chosen.back() = i;
      if (k > 1)
        doCombine(i + 1, k - 1);
      else
      {
        std::vector<T> combination;
        combination.reserve(m_chosen.size());
        for (std::size_t position : m_chosen)
          combination.push_back(m_elements[position]);
        m_found.push_back(std::move(combination));
      }
    }
    m_chosen.pop_back();
  }

  std::vector<T> m_elements;
  std::vector<std::vector<T>> m_found;
  std::vector<std::size_t> m_chosen;
};

namespace permutation_detail {
template <typename F>
void apply_checked(std::vector<std::size_t> permutation, const F& swap, const char* log_category)
{
  // Checked in full before the first swap, so a bad list leaves every sequence untouched.
  const std::size_t n = permutation.size();
  for (std::size_t v = 0; v < n; ++v)
  {
    bool present = false;
    for (std::size_t p : permutation)
      if (p == v)
      {
        present = true;
        break;
      }
    if (!present)
    {
      LOG_ERROR_CAT(log_category, "Bad permutation");
      throw std::runtime_error("Bad permutation");
    }
  }
  // Each cycle of length L takes L - 1 swaps.
  for (std::size_t i = 0; i < n; ++i)
  {
    std::size_t current = i;
    while (permutation[current] != i)
    {
      const std::size_t next = permutation[current];
      swap(current, next);
      permutation[current] = current;
      current = next;
    }
    permutation[current] = current;
  }
}
} // namespace permutation_detail

// Afterwards the element at position i is the one that stood at permutation[i]. swap(a, b)
// exchanges positions a and b in every sequence being reordered. Throws
// std::runtime_error("Bad permutation") when the list is not a permutation of 0..n-1.
template <typename F>
void apply_permutation(std::vector<std::size_t> permutation, const F& swap)
{
  permutation_detail::apply_checked(std::move(permutation), swap, "default");
}

// The same on one vector; throws std::runtime_error("Mismatched vector sizes") when the
// lengths differ. The wallet engine reorders its spent outputs with it, hence its log
// category.
template <typename T>
void apply_permutation(const std::vector<std::size_t>& permutation, std::vector<T>& v)
{
  constexpr const char* category = "wallet.vivero2";
  if (permutation.size() != v.size())
  {
    LOG_ERROR_CAT(category, "Mismatched vector sizes");
    throw std::runtime_error("Mismatched vector sizes");
  }
  permutation_detail::apply_checked(permutation, [&v](std::size_t a, std::size_t b) { std::swap(v[a], v[b]); },
                                    category);
}

} // namespace tools
