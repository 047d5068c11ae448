// The words of "transfer", the ring-height lines and the one report of every spending
// error, each without a daemon: the grammar gets fixed fork rules and real address texts.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <limits>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include "wallet/errors/wallet_errors.h"
#include "zazorededa_basic/account.h"
#include "zazorededa_basic/tx_extra.h"
#include "zazorededa_basic/zazorededa_format_utils.h"
#include "zazorededa_basic/zazorededa_basic_impl.h"
#include "net/http.h"
#include "support/log_capture.h"
#include "common/crash_safe_file.h"
#include "zurezudozaza/commands/backend.h"
#include "zurezudozaza/message_writers.h"
#include "zurezudozaza/lines/ring_display.h"
#include "zurezudozaza/spend_questions.h"
#include "zurezudozaza/words/sweep_words.h"
#include "zurezudozaza/words/transfer_words.h"

namespace transfer_words_test {

using zazorededa::transfer_request;
using zazorededa::transfer_words_result;

// Ring sizes of fork 15 on: exactly 16.
zazorededa::transfer_word_rules fork_rules()
{
  zazorededa::transfer_word_rules rules;
  rules.default_priority = 0;
  rules.adjust_priority = [](std::uint32_t p) { return p == 0 ? 1u : p; };
  rules.min_ring_size = [] { return std::uint64_t(16); };
  rules.adjust_mixin = [](std::uint64_t) { return std::uint64_t(15); };
  rules.resolve_address = [](zazorededa::address_parse_info& info, const std::string& text) {
    return zazorededa::get_account_address_from_str(info, zazorededa::MAINNET, text);
  };
  return rules;
}

struct addresses
{
  std::string a, b, integrated_a, integrated_b;
  addresses()
  {
    zazorededa::account_base x, y;
    x.generate();
    y.generate();
    a = x.get_public_address_str(zazorededa::MAINNET);
    b = y.get_public_address_str(zazorededa::MAINNET);
    crypto::hash8 pid{};
    for (std::size_t i = 0; i < sizeof(pid.data); ++i)
      pid.data[i] = char(i + 1);
    integrated_a = zazorededa::get_account_integrated_address_as_str(zazorededa::MAINNET, x.get_keys().m_account_address, pid);
    integrated_b = zazorededa::get_account_integrated_address_as_str(zazorededa::MAINNET, y.get_keys().m_account_address, pid);
  }
};

const addresses& some()
{
  static const addresses made;
  return made;
}

struct outcome
{
  transfer_words_result result;
  transfer_request request;
  std::vector<std::string> errors;
};

outcome read(const std::vector<std::string>& words)
{
  outcome o;
  o.result = zazorededa::read_transfer_words(words, fork_rules(), o.request, o.errors);
  return o;
}

const std::string long_id(64, 'a');

TEST(transfer_words, refusals_print_one_line_each)
{
  const std::string A = some().a;
  const std::string B = some().b;
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
    {{"0", A, "1"}, "Ring size must not be 0"},
    {{"5", A, "1"}, "ring size 5 is too small, minimum is 16"},
    {{"17", A, "1"}, "ring size 17 is too large, maximum is 16"},
    {{"normal", "17", A, "1"}, "ring size 17 is too large, maximum is 16"},
    {{"18446744073709551615", A, "1"}, "ring size 18446744073709551615 is too large, maximum is 16"},
    {{"index=", A, "1"}, "failed to parse index: "},
    {{"index=1,,2", A, "1"}, "failed to parse index: "},
    {{"index=1,4294967296", A, "1"}, "failed to parse index: 4294967296"},
    {{"index=1"}, "wrong number of arguments"},
    {{"normal", "16"}, "wrong number of arguments"},
    {{A, "0"}, "amount is wrong: " + A + " 0, expected number from 0 to 184467440737.09551615"},
    {{A, "1.5x"}, "amount is wrong: " + A + " 1.5x, expected number from 0 to 184467440737.09551615"},
    {{A, "1", B}, "Invalid last argument: " + B},
    {{A}, "Invalid last argument: " + A},
    {{"tavrel:" + A}, "Invalid last argument: tavrel:" + A},
    {{"not-an-address", "1"}, "failed to parse address"},
    {{A, "1", "subtractfeefrom=b"}, "Failed to parse subtractfeefrom list"},
    {{A, "1", "subtractfeefrom=,0"}, "Failed to parse subtractfeefrom list"},
    {{A, "1", "subtractfeefrom=4294967296"}, "Destination index is too large: 4294967296"},
    {{A, "1", "subtractfeefrom=-1"}, "Destination index is too large: 18446744073709551615"},
    {{A, "1", "subtractfeefrom=99999999999999999999999"}, "Destination index is too large: 18446744073709551615"},
    {{some().integrated_a, "1", some().integrated_b, "2"}, "a single transaction cannot use more than one payment id"},
  };
  for (const auto& c : cases)
  {
    const outcome o = read(c.first);
    EXPECT_EQ(o.result, transfer_words_result::refused) << c.second;
    ASSERT_EQ(o.errors.size(), 1u) << c.second;
    EXPECT_EQ(o.errors[0], c.second);
  }
}

TEST(transfer_words, long_payment_id_is_handled_with_three_lines)
{
  for (const std::vector<std::string>& words : {std::vector<std::string>{some().a, "1", long_id},
                                                std::vector<std::string>{long_id}})
  {
    const outcome o = read(words);
    EXPECT_EQ(o.result, transfer_words_result::handled);
    EXPECT_EQ(o.errors, (std::vector<std::string>{
                          "Error: Long payment IDs are obsolete.",
                          "Long payment IDs were not encrypted on the blockchain and would harm your privacy.",
                          "If the party you're sending to still requires a long payment ID, please notify them."}));
  }
}

TEST(transfer_words, accepted_forms)
{
  const std::string A = some().a;
  const std::string B = some().b;
  {
    const outcome o = read({"normal", "16", A, "1.5"});
    ASSERT_EQ(o.result, transfer_words_result::accepted) << (o.errors.empty() ? "" : o.errors[0]);
    EXPECT_EQ(o.request.priority, 2u);
    EXPECT_EQ(o.request.fake_outs_count, 15u);
    ASSERT_EQ(o.request.dsts.size(), 1u);
    EXPECT_EQ(o.request.dsts[0].amount, 150000000u);
    EXPECT_EQ(o.request.dsts[0].address_text, A);
    EXPECT_FALSE(o.request.dsts[0].is_integrated);
    EXPECT_TRUE(o.request.extra.empty());
    EXPECT_TRUE(o.request.subtract_fee_from.empty());
  }
  {
    // The default priority goes through the adjustment; no ring word takes the minimum.
    const outcome o = read({"index=0,5,5", A, "1"});
    ASSERT_EQ(o.result, transfer_words_result::accepted);
    EXPECT_EQ(o.request.subaddr_indices, (std::set<std::uint32_t>{0, 5}));
    EXPECT_EQ(o.request.priority, 1u);
    EXPECT_EQ(o.request.fake_outs_count, 15u);
  }
  const std::vector<std::pair<std::string, std::set<std::uint32_t>>> fee_lists = {
    {"subtractfeefrom=0,2", {0, 2}},
    {"subtractfeefrom=0x2", {0, 2}},
    {"subtractfeefrom=1,all", {0, 1, 2}},
    {"subtractfeefrom=all", {0, 1, 2}},
    {"subtractfeefrom=allx", {0, 1, 2}},
    {"subtractfeefrom=", {}},
    {"subtractfeefrom=+1", {1}},
    {"subtractfeefrom= 2", {2}},
  };
  for (const auto& c : fee_lists)
  {
    // The fee word may stand anywhere among the destinations.
    const outcome o = read({A, "1", c.first, B, "2", A, "3"});
    ASSERT_EQ(o.result, transfer_words_result::accepted) << c.first;
    EXPECT_EQ(o.request.subtract_fee_from, c.second) << c.first;
    EXPECT_EQ(o.request.dsts.size(), 3u);
  }
  {
    // Only the first fee word is read; a second one is a destination word.
    const outcome o = read({A, "1", "subtractfeefrom=0", "subtractfeefrom=1"});
    EXPECT_EQ(o.result, transfer_words_result::refused);
    EXPECT_EQ(o.errors, std::vector<std::string>{"Invalid last argument: subtractfeefrom=1"});
  }
  {
    // A fee word with no destination reaches the planner with nothing to pay.
    const outcome o = read({"subtractfeefrom=0"});
    ASSERT_EQ(o.result, transfer_words_result::accepted);
    EXPECT_TRUE(o.request.dsts.empty());
  }
  {
    const outcome o = read({some().integrated_a, "1", B, "2"});
    ASSERT_EQ(o.result, transfer_words_result::accepted);
    EXPECT_TRUE(o.request.dsts[0].is_integrated);
    EXPECT_FALSE(o.request.dsts[1].is_integrated);
    ASSERT_EQ(o.request.parsed_addresses.size(), 2u);
    EXPECT_TRUE(o.request.parsed_addresses[0].has_payment_id);
    // One encrypted payment-id nonce: tag 2, length 9, marker 1, the eight bytes.
    ASSERT_EQ(o.request.extra.size(), 11u);
    EXPECT_EQ(o.request.extra[0], 2u);
    EXPECT_EQ(o.request.extra[1], 9u);
    EXPECT_EQ(o.request.extra[2], 1u);
    for (std::size_t i = 0; i < 8; ++i)
      EXPECT_EQ(o.request.extra[3 + i], i + 1);
  }
}

// The grammar with the engine's URI reader, as the shell sets it up.
outcome read_with_uris(const std::vector<std::string>& words)
{
  static const std::unique_ptr<tools::vivero2> engine(
    new tools::vivero2(zazorededa::MAINNET, 1, false, std::make_unique<net::http::client_factory>(), false));
  zazorededa::transfer_word_rules rules = fork_rules();
  rules.parse_uri = [](const std::string& word, std::string& address, std::string& payment_id, std::uint64_t& amount,
                       std::string& error) {
    std::string description, name;
    std::vector<std::string> unknown;
    return engine->parse_uri(word, address, payment_id, amount, description, name, unknown, error);
  };
  outcome o;
  o.result = zazorededa::read_transfer_words(words, rules, o.request, o.errors);
  return o;
}

TEST(transfer_words, payment_uris)
{
  const std::string A = some().a;
  const std::string B = some().b;
  const std::string IA = some().integrated_a;
  struct row
  {
    std::vector<std::string> words;
    transfer_words_result result;
    std::vector<std::string> errors;
    std::vector<std::uint64_t> amounts;
  };
  const std::vector<std::string> long_lines = {
    "Error: Long payment IDs are obsolete.",
    "Long payment IDs were not encrypted on the blockchain and would harm your privacy.",
    "If the party you're sending to still requires a long payment ID, please notify them."};
  const std::vector<row> rows = {
    {{"tavrel:" + A + "?tx_amount=0.25"}, transfer_words_result::accepted, {}, {25000000}},
    {{"tavrel:" + A}, transfer_words_result::accepted, {}, {0}},
    {{"tavrel:" + A + "?tx_amount=1&recipient_name=Bob&foo=bar", B, "2"}, transfer_words_result::accepted, {},
     {100000000, 200000000}},
    {{B, "2", "tavrel:" + IA + "?tx_amount=3"}, transfer_words_result::accepted, {}, {200000000, 300000000}},
    {{"tavrel:" + A + "?tx_amount=x"}, transfer_words_result::refused,
     {"Invalid last argument: tavrel:" + A + "?tx_amount=x: URI has invalid amount: x"}, {}},
    {{"tavrel:" + A + "?tx_amount=1&tx_amount=2"}, transfer_words_result::refused,
     {"Invalid last argument: tavrel:" + A + "?tx_amount=1&tx_amount=2: URI has more than one instance of tx_amount"},
     {}},
    {{"tavrel:nowhere"}, transfer_words_result::refused,
     {"Invalid last argument: tavrel:nowhere: URI has wrong address: nowhere"}, {}},
    {{B, "1", "TAVREL:" + A}, transfer_words_result::refused, {"Invalid last argument: TAVREL:" + A}, {}},
    // a URI word followed by a word is not read as an address and an amount
    {{"tavrel:" + A + "?bad", "1"}, transfer_words_result::refused,
     {"failed to parse address"}, {}},
    {{"tavrel:" + A + "?tx_payment_id=" + long_id}, transfer_words_result::handled, long_lines, {}},
    {{"tavrel:" + IA + "?tx_amount=1", IA, "1"}, transfer_words_result::refused,
     {"a single transaction cannot use more than one payment id"}, {}},
    {{"tavrel:" + IA + "?tx_payment_id=" + long_id}, transfer_words_result::refused,
     {"Invalid last argument: tavrel:" + IA + "?tx_payment_id=" + long_id +
      ": Separate payment id given with an integrated address"},
     {}},
  };
  for (const row& r : rows)
  {
    const outcome o = read_with_uris(r.words);
    EXPECT_EQ(r.result, o.result) << r.words[0];
    EXPECT_EQ(r.errors, o.errors) << r.words[0];
    if (r.result != transfer_words_result::accepted)
      continue;
    ASSERT_EQ(r.amounts.size(), o.request.dsts.size()) << r.words[0];
    ASSERT_EQ(r.amounts.size(), o.request.parsed_addresses.size());
    for (std::size_t i = 0; i < r.amounts.size(); ++i)
      EXPECT_EQ(r.amounts[i], o.request.dsts[i].amount) << r.words[0] << " " << i;
  }
  // The destination keeps the whole URI as its text; an integrated one puts its id in extra.
  const outcome o = read_with_uris({"tavrel:" + IA + "?tx_amount=3"});
  ASSERT_EQ(transfer_words_result::accepted, o.result);
  EXPECT_EQ("tavrel:" + IA + "?tx_amount=3", o.request.dsts[0].address_text);
  EXPECT_TRUE(o.request.dsts[0].is_integrated);
  EXPECT_TRUE(o.request.parsed_addresses[0].has_payment_id);
  EXPECT_FALSE(o.request.extra.empty());
  zazorededa::address_parse_info expected{};
  ASSERT_TRUE(zazorededa::get_account_address_from_str(expected, zazorededa::MAINNET, IA));
  EXPECT_EQ(expected.address, o.request.dsts[0].addr);
}

TEST(transfer_words, subaddress_index_word_alone)
{
  std::set<std::uint32_t> indices{7};
  std::string error;
  EXPECT_FALSE(zazorededa::read_subaddress_indices("idx=1", indices, error));
  EXPECT_TRUE(error.empty());
  EXPECT_TRUE(indices.empty());
  EXPECT_TRUE(zazorededa::read_subaddress_indices("index=4294967295,0", indices, error));
  EXPECT_EQ(indices, (std::set<std::uint32_t>{0, 4294967295u}));
  EXPECT_FALSE(zazorededa::read_subaddress_indices("index=1,", indices, error));
  EXPECT_EQ(error, "failed to parse index: ");
  EXPECT_TRUE(indices.empty());
  testing::internal::CaptureStdout();
  EXPECT_FALSE(zazorededa::parse_subaddress_indices("index=-1", indices));
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Error: failed to parse index: -1\n");
}

TEST(ring_display, heights_line_and_picture)
{
  auto lines = zazorededa::show_outputs_line({100, 200, 300}, 1000, 1);
  EXPECT_EQ(lines.first, " 100 *200 300");
  std::string picture(79, '_');
  picture[7] = 'o';
  picture[15] = '*';
  picture[23] = 'o';
  EXPECT_EQ(lines.second, picture);

  // A highlight past the list marks nothing; a height equal to the scale falls off the end.
  lines = zazorededa::show_outputs_line({100, 1000}, 1000, 2);
  EXPECT_EQ(lines.first, " 100 1000");
  picture.assign(79, '_');
  picture[7] = 'o';
  EXPECT_EQ(lines.second, picture);
  lines = zazorededa::show_outputs_line({1000}, 1000, 0);
  EXPECT_EQ(lines.first, " *1000");
  EXPECT_EQ(lines.second, std::string(79, '_'));

  // The scale grows to the highest member.
  lines = zazorededa::show_outputs_line({0, 2000}, 1000, 0);
  picture.assign(79, '_');
  picture[0] = '*';
  EXPECT_EQ(lines.second, picture);

  EXPECT_EQ(zazorededa::show_outputs_line({}, 10, 0), std::make_pair(std::string(), std::string(79, '_')));
  // Nothing to scale by: every member at the start, no division by zero.
  lines = zazorededa::show_outputs_line({0, 0}, 0, 1);
  EXPECT_EQ(lines.first, " 0 *0");
  picture.assign(79, '_');
  picture[0] = '*';
  EXPECT_EQ(lines.second, picture);
}

const char* const node_warning =
  "Error: There was an error, which could mean the node may be trying to get you to retry creating a transaction, "
  "and zero in on which outputs you own. Or it could be a bona fide error. It may be prudent to disconnect from this "
  "node, and not try to send a transaction immediately. Alternatively, connect to another node so the original node "
  "cannot correlate information.\n";

template <typename E> std::exception_ptr thrown(E e)
{
  return std::make_exception_ptr(e);
}

TEST(transfer_errors, one_report_per_class)
{
  namespace error = tools::error;
  zazorededa::transaction tx{};
  tx.version = 1;
  const crypto::hash txid = zazorededa::get_transaction_hash(tx);
  std::ostringstream id;
  id << txid;
  error::not_enough_outs_to_mix::scanty_outs_t one_amount{{5, 2}};
  // What the row logs in the shell's category: nothing, or one line that starts and ends
  // so (the engine errors' full text carries the throw site and the class between).
  struct logged
  {
    std::string starts;
    std::string ends;
  };
  const logged none;
  struct row
  {
    std::exception_ptr e;
    std::string printed;
    bool warns;
    logged log;
  };
  const std::vector<row> rows = {
    {thrown(error::payment_required("here", "get_outs")), "Error: Payment required, see the 'rpc_payment_info' command\n", true, none},
    {thrown(error::no_connection_to_daemon("here", "get_outs")), "Error: no connection to daemon. Please make sure daemon is running.\n", true, none},
    {thrown(error::daemon_busy("here", "get_outs")), "Error: daemon is busy. Please try again later.\n", true, none},
    {thrown(error::wallet_generic_rpc_error("here", "get_fee", "WEIRD")), "Error: RPC error: error in get_fee RPC: WEIRD\n", true,
     {"ERROR|RPC error: here:", ": error in get_fee RPC: WEIRD, request = get_fee"}},
    {thrown(error::get_outs_error("here", "BAD")), "Error: failed to get random outputs to mix: failed to get random outs\n", true, none},
    {thrown(error::not_enough_unlocked_money("here", 1, 2, 3)), "Error: Not enough money in unlocked balance\n", false,
     {"WARNING|not enough money to transfer, available only 0.00000001, sent amount 0.00000002", ""}},
    {thrown(error::not_enough_money("here", 4, 5, 6)), "Error: Not enough money in unlocked balance\n", false,
     {"WARNING|not enough money to transfer, available only 0.00000004, sent amount 0.00000005", ""}},
    {thrown(error::tx_not_possible("here", 100000000, 250000000, 7)),
     "Error: Failed to find a way to create transactions. This is usually due to dust which is so small it cannot pay "
     "for itself in fees, or trying to send more money than the unlocked balance, or not leaving enough for fees\n",
     false,
     {"WARNING|not enough money to transfer, available only 1.00000000, transaction amount 2.50000007 = 2.50000000 + "
      "0.00000007 (fee)",
      ""}},
    {thrown(error::not_enough_outs_to_mix("here", {}, 15)),
     "Error: not enough outputs for specified ring size = 16:Please use sweep_unmixable.\n", true, none},
    {thrown(error::not_enough_outs_to_mix("here", one_amount, 15)),
     "Error: not enough outputs for specified ring size = 16:\noutput amount = 0.00000005, found outputs to use = "
     "2Please use sweep_unmixable.\n",
     true, none},
    {thrown(error::tx_not_constructed("here", {}, {}, zazorededa::MAINNET)), "Error: transaction was not constructed\n", false, none},
    {thrown(error::tx_rejected("here", tx, "Failed", "")), "Error: transaction " + id.str() + " was rejected by daemon\n", true, none},
    {thrown(error::tx_rejected("here", tx, "Failed", "double spend")),
     "Error: transaction " + id.str() + " was rejected by daemon\nError: Reason: double spend\n", true, none},
    // The largest amount, 2^64 - 1 atomic units, with eight decimals.
    {thrown(error::tx_sum_overflow("here", {}, 9, zazorededa::MAINNET)),
     "Error: transaction sum + fee exceeds 184467440737.09551615\n", false, none},
    {thrown(error::zero_amount("here")), "Error: destination amount is zero\n", false, none},
    {thrown(error::zero_destination("here")), "Error: transaction has no destination\n", false, none},
    {thrown(error::tx_too_big("here", 100, 50)), "Error: failed to find a suitable way to split transactions\n", false, none},
    {thrown(error::subtract_fee_from_bad_index("here", 3)),
     "Error: unknown transfer error: subtractfeefrom: bad index: 3 (indexes are 0-based)\n", true,
     {"ERROR|unknown transfer error: here:", ": subtractfeefrom: bad index: 3 (indexes are 0-based)"}},
    {thrown(error::multisig_export_needed("here")),
     "Error: Multisig error: This signature was made with stale data: export fresh multisig data, which other "
     "participants must then use\n",
     false,
     {"ERROR|Multisig error: here:",
      ": This signature was made with stale data: export fresh multisig data, which other participants must then use"}},
    {thrown(error::wallet_internal_error("here", "broken")), "Error: internal error: broken\n", true,
     {"ERROR|internal error: here:", ": broken"}},
    {thrown(std::runtime_error("odd")), "Error: unexpected error: odd\n", true, {"ERROR|unexpected error: odd", ""}},
  };
  for (const row& r : rows)
    for (const bool trusted : {true, false})
    {
      zazorededa::wallet_backend backend;
      std::vector<std::string> shell_lines;
      std::string out;
      {
        log_capture log("wallet.zurezudozaza:TRACE");
        testing::internal::CaptureStdout();
        const zazorededa::file_write_step step;
        backend.handle_transfer_exception(r.e, trusted, step);
        out = testing::internal::GetCapturedStdout();
        for (const std::string& line : log.lines())
          if (line.rfind("wallet.zurezudozaza|", 0) == 0)
            shell_lines.push_back(line.substr(std::string("wallet.zurezudozaza|").size()));
      }
      EXPECT_EQ(out, r.printed + (r.warns && !trusted ? node_warning : "")) << r.printed;
      if (r.log.starts.empty())
      {
        EXPECT_TRUE(shell_lines.empty()) << r.printed << shell_lines.front();
        continue;
      }
      ASSERT_EQ(1u, shell_lines.size()) << r.printed;
      const std::string& line = shell_lines[0];
      EXPECT_EQ(0u, line.rfind(r.log.starts, 0)) << line;
      EXPECT_GE(line.size(), r.log.starts.size() + r.log.ends.size()) << line;
      EXPECT_EQ(r.log.ends, line.substr(line.size() - std::min(line.size(), r.log.ends.size()))) << line;
    }

  zazorededa::wallet_backend backend;
  EXPECT_FALSE(backend.rpc_payment_needed());
  testing::internal::CaptureStdout();
  backend.handle_transfer_exception(rows[0].e, true, zazorededa::file_write_step());
  testing::internal::GetCapturedStdout();
  EXPECT_TRUE(backend.rpc_payment_needed());
}

// A spend whose road failed to write a file (the message store's, as a multisig transfer
// hands its set to the store) reports it while error lines are muted, as after a Ctrl-C;
// the same error without a failed write stays muted.
TEST(transfer_errors, a_file_that_could_not_be_written_is_shown_while_error_lines_are_muted)
{
  char folder_template[] = "/tmp/tavrel-transfer-errors-XXXXXX";
  const std::string folder = ::mkdtemp(folder_template);
  const std::string file = folder + "/store";
  // A folder where the crash-safe writer puts its new copy stops the write, for root too.
  std::filesystem::create_directories(file + ".new/inside");
  zazorededa::mute_error_lines(true);
  struct unmute_at_end
  {
    std::string folder;
    ~unmute_at_end()
    {
      zazorededa::mute_error_lines(false);
      std::filesystem::remove_all(folder);
    }
  } unmute{folder};
  for (const bool written : {false, true})
  {
    zazorededa::wallet_backend backend;
    const zazorededa::file_write_step step;
    std::exception_ptr e;
    const std::error_code failed = tools::write_file_crash_safe(written ? folder + "/other" : file, "x");
    ASSERT_EQ(written, !failed) << failed.message();
    try
    {
      throw tools::error::file_save_error("here", file, std::make_error_code(std::errc::is_a_directory));
    }
    catch (const std::exception&)
    {
      e = std::current_exception();
    }
    testing::internal::CaptureStdout();
    backend.handle_transfer_exception(e, true, step);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(written ? "" : "Error: unexpected error: failed to save file \"" + file + "\": Is a directory\n", out)
      << written;
  }
}

// The sweeps' words, with account 0 holding three addresses and no other account.
zazorededa::sweep_word_rules sweep_rules()
{
  zazorededa::sweep_word_rules rules;
  rules.common = fork_rules();
  rules.address_count = [](std::uint32_t account) { return account == 0 ? std::size_t(3) : std::size_t(0); };
  return rules;
}

struct sweep_outcome
{
  zazorededa::sweep_words_result result;
  zazorededa::sweep_request request;
  std::vector<std::string> errors;
};

sweep_outcome read_sweep(const std::vector<std::string>& words, std::uint32_t account = 0)
{
  sweep_outcome o;
  o.result = zazorededa::read_sweep_words(words, account, sweep_rules(), o.request, o.errors);
  return o;
}

sweep_outcome read_single(const std::vector<std::string>& words)
{
  sweep_outcome o;
  o.result = zazorededa::read_sweep_single_words(words, sweep_rules(), o.request, o.errors);
  return o;
}

const std::vector<std::string> long_id_lines = {
  "Error: Long payment IDs are obsolete.",
  "Long payment IDs were not encrypted on the blockchain and would harm your privacy.",
  "If the party you're sending to still requires a long payment ID, please notify them."};

TEST(sweep_words, refusals)
{
  using r = zazorededa::sweep_words_result;
  const std::string A = some().a;
  const std::string bad_pid = "payment id has invalid format, expected 16 or 64 character hex string: ";
  struct row
  {
    std::vector<std::string> words;
    r result;
    std::vector<std::string> errors;
  } rows[] = {
    {{}, r::refused_with_usage, {"No address given"}},
    {{"index=1,2"}, r::refused_with_usage, {"No address given"}},
    {{"index=all", "normal", "16", "outputs=2"}, r::refused_with_usage, {"No address given"}},
    {{"index=x", A}, r::refused_with_usage, {"failed to parse index: x"}},
    {{"0", A}, r::refused, {"Ring size must not be 0"}},
    {{"10", A}, r::refused, {"ring size 10 is too small, minimum is 16"}},
    {{"unimportant", "17", A}, r::refused, {"ring size 17 is too large, maximum is 16"}},
    {{"outputs=0", A}, r::refused, {"Amount of outputs should be greater than 0"}},
    {{"outputs=", A}, r::refused, {"Failed to parse number of outputs"}},
    {{"outputs=-1", A}, r::refused, {"Failed to parse number of outputs"}},
    // A word after the address is never dropped unread, with one or two of them.
    {{A, "abc"}, r::refused_with_usage, {bad_pid + "abc"}},
    {{A, "abc", "0123456789abcdef0"}, r::refused_with_usage, {bad_pid + "0123456789abcdef0"}},
    {{A, long_id}, r::refused, long_id_lines},
    {{A, "x", "y", "z", long_id}, r::refused, long_id_lines},
    {{"not-an-address"}, r::refused_with_usage, {"failed to parse address"}},
    // Options are taken in their order only: a priority after the ring size is the address.
    {{"16", "normal"}, r::refused_with_usage, {"failed to parse address"}},
  };
  for (const row& c : rows)
  {
    const sweep_outcome o = read_sweep(c.words);
    const std::string what = c.words.empty() ? "(none)" : c.words[0] + " ... (" + std::to_string(c.words.size()) + ")";
    EXPECT_EQ(o.result, c.result) << what;
    EXPECT_EQ(o.errors, c.errors) << what;
  }
}

TEST(sweep_words, accepted_forms)
{
  const std::string A = some().a;
  {
    const sweep_outcome o = read_sweep({A});
    ASSERT_EQ(o.result, zazorededa::sweep_words_result::accepted);
    EXPECT_TRUE(o.request.subaddr_indices.empty());
    EXPECT_EQ(o.request.priority, 1u); // 0, then adjusted
    EXPECT_EQ(o.request.fake_outs_count, 15u);
    EXPECT_EQ(o.request.outputs, 1u);
    EXPECT_EQ(zazorededa::get_account_address_as_str(zazorededa::MAINNET, false, o.request.destination.address), A);
    EXPECT_TRUE(o.request.extra.empty());
  }
  {
    const sweep_outcome o = read_sweep({"index=2,0", "priority", "16", "outputs=3", A});
    ASSERT_EQ(o.result, zazorededa::sweep_words_result::accepted);
    EXPECT_EQ(o.request.subaddr_indices, (std::set<std::uint32_t>{0, 2}));
    EXPECT_EQ(o.request.priority, 4u);
    EXPECT_EQ(o.request.outputs, 3u);
  }
  // index=all is every address of the account swept; none of one that does not exist.
  EXPECT_EQ(read_sweep({"index=all", A}).request.subaddr_indices, (std::set<std::uint32_t>{0, 1, 2}));
  {
    const sweep_outcome o = read_sweep({"index=all", A}, 7);
    ASSERT_EQ(o.result, zazorededa::sweep_words_result::accepted);
    EXPECT_TRUE(o.request.subaddr_indices.empty());
  }
  // Past three words after the options, the words after the address are not read.
  EXPECT_EQ(read_sweep({A, "x", "y", "z"}).result, zazorededa::sweep_words_result::accepted);
  {
    const sweep_outcome o = read_sweep({some().integrated_a});
    ASSERT_EQ(o.result, zazorededa::sweep_words_result::accepted);
    EXPECT_TRUE(o.request.destination.has_payment_id);
    std::vector<zazorededa::tx_extra_field_variant> fields;
    ASSERT_TRUE(zazorededa::parse_tx_extra(o.request.extra, fields));
    zazorededa::tx_extra_nonce nonce;
    ASSERT_TRUE(zazorededa::find_tx_extra_field_by_type(fields, nonce));
    crypto::hash8 pid{};
    ASSERT_TRUE(zazorededa::get_encrypted_payment_id_from_tx_extra_nonce(nonce.nonce, pid));
    for (std::size_t i = 0; i < sizeof(pid.data); ++i)
      EXPECT_EQ(pid.data[i], char(i + 1)); // not yet encrypted: the planner does that
  }
}

TEST(sweep_words, single)
{
  using r = zazorededa::sweep_words_result;
  const std::string A = some().a;
  const std::string ki(64, 'c');
  struct row
  {
    std::vector<std::string> words;
    r result;
    std::vector<std::string> errors;
  } rows[] = {
    {{}, r::refused_with_usage, {}},
    {{ki}, r::refused_with_usage, {}},
    {{ki, A, "x", "y"}, r::refused_with_usage, {}},
    {{ki, A, "0123456789abcdef"}, r::refused, {"failed to parse Payment ID"}},
    {{ki, A, long_id}, r::refused, long_id_lines},
    {{std::string(63, 'c'), A}, r::refused, {"failed to parse key image"}},
    {{std::string(65, 'c'), A}, r::refused, {"failed to parse key image"}},
    {{std::string(63, 'c') + "g", A}, r::refused, {"failed to parse key image"}},
    {{ki, "not-an-address"}, r::refused, {"failed to parse address"}},
    {{"0", ki, A}, r::refused, {"Ring size must not be 0"}},
    {{"outputs=0", ki, A}, r::refused, {"Amount of outputs should be greater than 0"}},
    {{"index=1", ki, A}, r::refused, {"failed to parse Payment ID"}}, // no index= here
  };
  for (const row& c : rows)
  {
    const sweep_outcome o = read_single(c.words);
    EXPECT_EQ(o.result, c.result) << c.words.size();
    EXPECT_EQ(o.errors, c.errors) << c.words.size();
  }
  const sweep_outcome o = read_single({"elevated", "16", "outputs=2", std::string(64, 'C'), A});
  ASSERT_EQ(o.result, r::accepted);
  EXPECT_EQ(o.request.priority, 3u);
  EXPECT_EQ(o.request.outputs, 2u);
  for (std::size_t i = 0; i < sizeof(o.request.key_image.data); ++i)
    EXPECT_EQ(static_cast<unsigned char>(o.request.key_image.data[i]), 0xccu);
}

TEST(spend_questions, addresses_spent_from_per_transaction)
{
  std::vector<tools::pending_tx> ptx_vector(2);
  ptx_vector[0].construction_data.subaddr_indices = {2, 0};
  ptx_vector[1].construction_data.subaddr_indices = {1};
  std::ostringstream text;
  zazorededa::append_spending_addresses(ptx_vector, text);
  EXPECT_EQ(text.str(), "\nTransaction 1/2:\nSpending from address index 0\nSpending from address index 2\n"
                        "WARNING: Outputs of multiple addresses are being used together, which might potentially "
                        "compromise your privacy.\n\nTransaction 2/2:\nSpending from address index 1\n");
}

} // namespace transfer_words_test
