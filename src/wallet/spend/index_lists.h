// Small operations on lists of owned-output indices shared by the engine's input
// selection and transaction building.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace tools
{
// Removes the element at idx by moving the last element into its place (order is not
// kept) and returns it. Throws wallet_internal_error ("Vector must be non-empty" or "idx
// out of bounds") and leaves vec alone when there is no such element.
std::size_t pop_index(std::vector<std::size_t>& vec, std::size_t idx);
// Removes the first element equal to value with pop_index; nothing when there is none.
void pop_if_present(std::vector<std::size_t>& vec, std::size_t value);
// The values in decimal with sep between neighbours.
std::string strjoin(const std::vector<std::size_t>& values, const char* sep);
} // namespace tools
