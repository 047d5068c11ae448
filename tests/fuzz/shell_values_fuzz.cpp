// Setting values, dates, and the words of "transfer", the sweeps, the history and the key
// and proof commands typed at the console: any text is taken or refused, never a crash, and a
// taken value reads back the same way.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iostream>
#include <memory>
#include <sstream>
#include <set>
#include <string>
#include <vector>

#include "net/http.h"
#include "zurezudozaza/commands/backend.h"
#include "zurezudozaza/words/proof_words.h"
#include "zurezudozaza/words/setting_parsers.h"
#include "zurezudozaza/words/sweep_words.h"
#include "zurezudozaza/lines/transfer_history_lines.h"
#include "zurezudozaza/words/transfer_words.h"

namespace {
// The words as the console splits a line: at blanks.
std::vector<std::string> words_of(const std::string& text)
{
  std::vector<std::string> words;
  std::istringstream in(text);
  std::string word;
  while (in >> word)
    words.push_back(word);
  return words;
}

void read_transfer(const std::string& text)
{
  zazorededa::transfer_word_rules rules;
  rules.adjust_priority = [](std::uint32_t p) { return p; };
  rules.min_ring_size = [] { return std::uint64_t(16); };
  rules.adjust_mixin = [](std::uint64_t) { return std::uint64_t(15); };
  rules.resolve_address = [](zazorededa::address_parse_info& info, const std::string& word) {
    return zazorededa::get_account_address_from_str(info, zazorededa::MAINNET, word);
  };
  rules.parse_uri = [](const std::string& word, std::string& address, std::string& payment_id, std::uint64_t& amount,
                       std::string& error) {
    static const std::unique_ptr<tools::vivero2> reader(
      new tools::vivero2(zazorededa::MAINNET, 1, false, std::make_unique<net::http::client_factory>(), false));
    std::string description, name;
    std::vector<std::string> unknown;
    return reader->parse_uri(word, address, payment_id, amount, description, name, unknown, error);
  };
  zazorededa::transfer_request request;
  std::vector<std::string> errors;
  const auto result = zazorededa::read_transfer_words(words_of(text), rules, request, errors);
  if (result == zazorededa::transfer_words_result::accepted)
  {
    if (!errors.empty() || request.fake_outs_count != 15 || request.priority > 4 ||
        request.parsed_addresses.size() != request.dsts.size())
      __builtin_trap();
  }
  else if (errors.empty())
    __builtin_trap();
  std::set<std::uint32_t> positions;
  bool all = false;
  std::string error;
  zazorededa::read_subtract_fee_list(text, positions, all, error);
  zazorededa::read_subaddress_indices(text, positions, error);
}

void read_sweeps(const std::string& text)
{
  zazorededa::sweep_word_rules rules;
  rules.common.adjust_priority = [](std::uint32_t p) { return p; };
  rules.common.min_ring_size = [] { return std::uint64_t(16); };
  rules.common.adjust_mixin = [](std::uint64_t) { return std::uint64_t(15); };
  rules.common.resolve_address = [](zazorededa::address_parse_info& info, const std::string& word) {
    return zazorededa::get_account_address_from_str(info, zazorededa::MAINNET, word);
  };
  rules.address_count = [](std::uint32_t account) { return std::size_t(account % 5); };
  const std::vector<std::string> words = words_of(text);
  for (int single = 0; single < 2; ++single)
  {
    zazorededa::sweep_request request;
    std::vector<std::string> errors;
    const auto result = single ? zazorededa::read_sweep_single_words(words, rules, request, errors)
                               : zazorededa::read_sweep_words(words, 3, rules, request, errors);
    if (result == zazorededa::sweep_words_result::accepted)
    {
      if (!errors.empty() || request.fake_outs_count != 15 || request.priority > 4 || request.outputs == 0)
        __builtin_trap();
    }
    else if (result == zazorededa::sweep_words_result::refused && errors.empty())
      __builtin_trap();
  }
}

// The history words: what is taken is gone from the front, the rest is left in order.
void read_history(const std::string& text)
{
  const std::vector<std::string> words = words_of(text);
  std::vector<std::string> left = words;
  zazorededa::history_selection selection;
  std::string error;
  if (!zazorededa::read_history_words(left, selection, error))
  {
    if (error.empty())
      __builtin_trap();
    return;
  }
  if (left.size() > words.size() || !std::equal(left.begin(), left.end(), words.end() - left.size()))
    __builtin_trap();
}

// Ids, key texts and the options of "sign": a taken key text writes back as itself.
void read_proof_words(const std::string& text)
{
  crypto::hash txid{};
  zazorededa::read_txid_word(text, txid);
  crypto::secret_key key{};
  std::vector<crypto::secret_key> additional;
  if (zazorededa::read_tx_key_text(text, key, additional))
  {
    std::string lower = text;
    for (char& c : lower)
      if (c >= 'A' && c <= 'F')
        c = static_cast<char>(c - 'A' + 'a');
    if (zazorededa::get_tx_key_stream(key, additional) != lower)
      __builtin_trap();
  }
  zazorededa::subaddress_index index{0, 0};
  tools::vivero2::message_signature_type_t type = tools::vivero2::sign_with_spend_key;
  zazorededa::read_sign_option(text, index, type);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  const std::string text(reinterpret_cast<const char*>(data), size);
  // The refusals print failure lines; keep them off the fuzzer's output.
  std::ostringstream sink;
  std::streambuf* old = std::cout.rdbuf(sink.rdbuf());
  bool b = false;
  zazorededa::parse_bool(text, b);
  std::uint32_t priority = 0;
  if (zazorededa::parse_priority(text, priority) && priority > 4)
    __builtin_trap();
  tools::vivero2::RefreshType type;
  zazorededa::parse_refresh_type(text, type);
  tools::vivero2::BackgroundSyncType sync;
  zazorededa::parse_background_sync_type(text, sync);
  const auto lookahead = zazorededa::parse_subaddress_lookahead(text);
  if (lookahead)
  {
    const auto again = zazorededa::parse_subaddress_lookahead(std::to_string(lookahead->first) + ":" +
                                                              std::to_string(lookahead->second));
    if (!again || *again != *lookahead)
      __builtin_trap();
  }
  std::uint16_t year;
  std::uint8_t month, day;
  zazorededa::datestr_to_int(text, year, month, day);
  read_transfer(text);
  read_sweeps(text);
  read_history(text);
  read_proof_words(text);
  std::cout.rdbuf(old);
  return 0;
}
