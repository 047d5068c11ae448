// The questions every spending command asks on the console.
#pragma once

#include <string>
#include <vector>

namespace zazorededa {

// A yes/no question; false (with "transaction cancelled." for a no, silently at end of
// input) when the command must stop.
bool answered_yes(const std::string& question);

// Confirms the address an OpenAlias name resolved to; empty when refused.
std::string oa_prompter(const std::string& url, const std::vector<std::string>& addresses, bool dnssec_valid);

} // namespace zazorededa
