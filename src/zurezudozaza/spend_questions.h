// The questions every spending command asks on the console.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

namespace tools {
struct pending_tx;
}

namespace zazorededa {

// "Transaction i/n:" and the addresses each transaction spends from, with the warning
// where one spends from several.
void append_spending_addresses(const std::vector<tools::pending_tx>& ptx_vector, std::ostream& prompt);

// A yes/no question; false (with "transaction cancelled." for a no, silently at end of
// input) when the command must stop.
bool answered_yes(const std::string& question);

// Confirms the address an OpenAlias name resolved to; empty when refused.
std::string oa_prompter(const std::string& url, const std::vector<std::string>& addresses, bool dnssec_valid);

} // namespace zazorededa
