// The two lines that show where a ring's members come from: their block heights, and a
// 79-position picture of the chain with "o" for a member and "*" for the real output.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace zazorededa {

// highlighted is an index into heights; one not below its size highlights nothing. The
// picture's scale is the larger of chain_height and the highest listed height, and at
// least 1.
std::pair<std::string, std::string> show_outputs_line(const std::vector<std::uint64_t>& heights,
                                                      std::uint64_t chain_height, std::uint64_t highlighted);

} // namespace zazorededa
