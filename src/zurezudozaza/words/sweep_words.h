// Reading the words of the sweeps into what the sweep planner is asked for. Like the
// transfer grammar it talks to nothing: the fork's ring sizes, the priority adjustment,
// the account's address count and address resolution come in as functions, and every
// refusal comes back as error lines, so the grammar runs alone in tests and the fuzzer.
#pragma once

#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "crypto/crypto.h"
#include "zurezudozaza/words/transfer_words.h"

namespace zazorededa {

// What one sweep asks for.
struct sweep_request
{
  std::set<std::uint32_t> subaddr_indices;
  std::uint32_t priority = 0;
  std::uint64_t fake_outs_count = 0;
  std::uint64_t outputs = 1;
  address_parse_info destination{};
  std::vector<std::uint8_t> extra;
  crypto::key_image key_image{};
};

// What the sweep grammar needs beyond the transfer grammar's rules.
struct sweep_word_rules
{
  transfer_word_rules common;
  // Number of addresses of an account; 0 for one that does not exist.
  std::function<std::size_t(std::uint32_t)> address_count;
};

enum class sweep_words_result
{
  accepted,
  // Refused: errors say why.
  refused,
  // Refused, and the command's usage text follows the errors.
  refused_with_usage,
};

// The words of sweep_all, sweep_account and sweep_below after their own first word, for
// the given account. Every refusal appends its error lines (without "Error: ").
sweep_words_result read_sweep_words(const std::vector<std::string>& words, std::uint32_t account,
                                    const sweep_word_rules& rules, sweep_request& out,
                                    std::vector<std::string>& errors);

// The words of sweep_single; refused_with_usage means its own usage text.
sweep_words_result read_sweep_single_words(const std::vector<std::string>& words, const sweep_word_rules& rules,
                                           sweep_request& out, std::vector<std::string>& errors);

} // namespace zazorededa
