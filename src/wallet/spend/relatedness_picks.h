// The sweep's input choice over many candidates: each candidate's relatedness to the
// transaction being filled is kept and brought up to date as each pick joins it, so a pick
// costs one pass over the list instead of searches of the selection for every candidate.
#pragma once

#include <cstddef>
#include <vector>

#include "wallet/files/wallet_records.h"

namespace tools
{
class candidates_by_relatedness
{
public:
  // indices is the caller's list: picks are taken out of it as pop_best_value takes them.
  candidates_by_relatedness(const owned_output_list& transfers, std::vector<std::size_t>& indices);

  // A new transaction: nothing is selected.
  void restart();
  // The output at transfer index t joins the selection.
  void selected(std::size_t t);
  // What pop_best_value(indices, selection, false) takes, with the same draws.
  std::size_t pop();

private:
  const owned_output_list& m_transfers;
  std::vector<std::size_t>& m_indices;
  std::vector<float> m_related; // by position in m_indices
  std::vector<std::size_t> m_least;
};
} // namespace tools
