// Reading the words of "transfer" into what the planner is asked for. Nothing here talks
// to a daemon or the console: the fork's ring sizes, the priority adjustment and address
// resolution come in as functions, and every refusal comes back as error lines for the
// caller to print, so the grammar runs alone in tests and under the fuzzer.
#pragma once

#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "zazorededa_basic/tx_destination_entry.h"
#include "zazorededa_basic/zazorededa_basic_impl.h"

namespace zazorededa {

// Whether text begins with prefix.
bool starts_with(const std::string& text, const char* prefix);

// Reads "index=<N1>[,<N2>,...]" into indices (cleared first). False without an error when
// the word does not start with "index="; false with error set for a piece that is not a
// 32-bit decimal number (empty pieces included), and indices cleared.
bool read_subaddress_indices(const std::string& word, std::set<std::uint32_t>& indices, std::string& error);

// The same, printing the refusal through the error writer.
bool parse_subaddress_indices(const std::string& word, std::set<std::uint32_t>& indices);

// The list after "subtractfeefrom=": positions separated by any one character, or "all".
// False with error set when it cannot be read or a position does not fit 32 bits.
bool read_subtract_fee_list(const std::string& text, std::set<std::uint32_t>& positions, bool& all,
                            std::string& error);

// What one "transfer" asks for.
struct transfer_request
{
  std::set<std::uint32_t> subaddr_indices;
  std::uint32_t priority = 0;
  std::uint64_t fake_outs_count = 0;
  std::vector<std::uint8_t> extra;
  std::vector<tx_destination_entry> dsts;
  std::vector<address_parse_info> parsed_addresses;
  std::set<std::uint32_t> subtract_fee_from;
};

// What the grammar needs of the engine.
struct transfer_word_rules
{
  std::uint32_t default_priority = 0;
  std::function<std::uint32_t(std::uint32_t)> adjust_priority;
  std::function<std::uint64_t()> min_ring_size;
  std::function<std::uint64_t(std::uint64_t)> adjust_mixin;
  // An address text or OpenAlias name into info; false when it cannot be had or the
  // user refused it.
  std::function<bool(address_parse_info&, const std::string&)> resolve_address;
  // A payment URI into its address, payment id text and amount, as the engine reads one;
  // false with error set for anything else. Unset: no word is taken as a URI.
  std::function<bool(const std::string& word, std::string& address, std::string& payment_id, std::uint64_t& amount,
                     std::string& error)>
    parse_uri;
};

enum class transfer_words_result
{
  accepted,
  // Refused: errors say why, the command fails.
  refused,
  // Refused, but the command counts as handled (an obsolete long payment id).
  handled,
};

// The three lines that refuse an obsolete long payment id.
void add_long_payment_id_lines(std::vector<std::string>& errors);

// Takes a priority word (else default_priority, then adjusted) and a ring size off the
// front of words, leaving the decoy count in fake_outs_count; false with error set when
// the ring size is refused.
bool take_priority_and_ring_size(std::vector<std::string>& words, const transfer_word_rules& rules,
                                 std::uint32_t default_priority, std::uint32_t& priority,
                                 std::uint64_t& fake_outs_count, std::string& error);

// Every refusal appends its error lines (without the "Error: " prefix) to errors.
transfer_words_result read_transfer_words(const std::vector<std::string>& words, const transfer_word_rules& rules,
                                          transfer_request& out, std::vector<std::string>& errors);

} // namespace zazorededa
