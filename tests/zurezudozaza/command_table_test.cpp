// The command table as a user sees it through help, help all and apropos.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <sstream>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <vector>

#include "fake_backend.h"
#include "orvik/console_handler.h"
#include "zurezudozaza/commands/backend.h"
#include "zurezudozaza/commands/command_record.h"
#include "zurezudozaza/simple_wallet.h"

namespace {

using zazorededa::simple_wallet;

std::unique_ptr<simple_wallet> make_shell(test_shell::fake_backend** out = nullptr)
{
  auto backend = std::make_unique<test_shell::fake_backend>();
  if (out)
    *out = backend.get();
  return std::make_unique<simple_wallet>(std::move(backend));
}

std::string run_captured(simple_wallet& w, const std::vector<std::string>& words, bool* result = nullptr)
{
  testing::internal::CaptureStdout();
  const bool r = w.process_command(words);
  if (result)
    *result = r;
  return testing::internal::GetCapturedStdout();
}

std::vector<std::string> lines_of(const std::string& s)
{
  std::vector<std::string> out;
  std::stringstream ss(s);
  std::string l;
  while (std::getline(ss, l))
    out.push_back(l);
  return out;
}

TEST(split_words, only_spaces_separate)
{
  using orvik::command_handler;
  const std::vector<std::pair<std::string, std::vector<std::string>>> cases = {
    {"balance   detail", {"balance", "detail"}},
    {"balance\tdetail", {"balance\tdetail"}},
    {"", {""}},
    {" a", {"", "a"}},
    {"a ", {"a", ""}},
    {"say \"a b\"", {"say", "\"a", "b\""}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(command_handler::split_words(c.first), c.second) << c.first;
}

TEST(command_handler, registration_rule_and_fallbacks)
{
  orvik::command_handler h;
  std::vector<std::string> got;
  h.set_handler("two", [&](const std::vector<std::string>& a) { got = a; return true; }, "two <x>", "does two");
  h.set_handler("one", [](const std::vector<std::string>&) { return false; }, "only text");
  EXPECT_EQ(h.get_usage_and_description({"two"}), std::make_pair(std::string("two <x>"), std::string("does two")));
  EXPECT_EQ(h.get_usage_and_description({"one"}), std::make_pair(std::string("one"), std::string("only text")));
  EXPECT_EQ(h.get_usage_and_description({"nope"}), std::make_pair(std::string(), std::string()));
  EXPECT_TRUE(h.process_command_str(std::string("two  a b")));
  EXPECT_EQ(got, (std::vector<std::string>{"a", "b"}));
  EXPECT_FALSE(h.process_command_str(std::string("one")));
  EXPECT_FALSE(h.process_command_str(std::string("unknown"))); // default unknown handler
  EXPECT_TRUE(h.process_command_str(std::string("")));          // default empty handler
  EXPECT_TRUE(h.process_command_str(std::nullopt));              // default cancelled handler
  h.set_empty_handler(nullptr);
  EXPECT_THROW(h.process_command_words({}), std::bad_function_call);
}

TEST(command_table, has_113_distinct_entries)
{
  auto w = make_shell();
  EXPECT_EQ(w->commands().size(), 113u);
}

TEST(command_table, help_all_lists_every_usage_line)
{
  auto w = make_shell();
  const std::vector<std::string> lines = lines_of(run_captured(*w, {"help", "all"}));
  // "Commands: ", 119 usage lines, the closing line of two spaces, the empty line.
  ASSERT_EQ(lines.size(), 1u + 119u + 1u + 1u);
  EXPECT_EQ(lines.front(), "Commands: ");
  EXPECT_EQ(lines[lines.size() - 2], "  ");
  EXPECT_EQ(lines.back(), "");
  EXPECT_EQ(lines[1], "  account");
  EXPECT_EQ(lines[2], "    account new <label text with white spaces allowed>");
  // Help-only entries sort after "mms" itself, a space before every letter.
  const auto mms = std::find(lines.begin(), lines.end(), "  mms [<subcommand> [<subcommand_parameters>]]");
  ASSERT_NE(mms, lines.end());
  EXPECT_EQ(*(mms + 1), "  mms auto_config <auto_config_token>");
  EXPECT_EQ(*(mms + 2), "  mms config_checksum");
  // One-text entries show their bare names.
  EXPECT_NE(std::find(lines.begin(), lines.end(), "  stop_mining"), lines.end());
}

TEST(command_table, help_forms)
{
  auto w = make_shell();
  EXPECT_EQ(run_captured(*w, {"help", "stop_mining"}),
            "Command usage: \n  stop_mining\n\nCommand description: \n  Stop mining in the daemon.\n\n");
  EXPECT_EQ(run_captured(*w, {"help", "all", "extra"}), "Unknown command: all\n");
  EXPECT_EQ(run_captured(*w, {"help", "mms", "bogus"}), "Unknown command: mms bogus\n");
  EXPECT_EQ(run_captured(*w, {"help", "mms", "info"}),
            "Command usage: \n  mms info\n\nCommand description: \n  Display current MMS configuration\n\n");
  EXPECT_EQ(run_captured(*w, {"help", "mms", "init", "x"}), run_captured(*w, {"help", "mms"}));
  EXPECT_EQ(run_captured(*w, {"help", "transfer", "whatever"}), run_captured(*w, {"help", "transfer"}));
  const std::string set = run_captured(*w, {"help", "set"});
  EXPECT_NE(set.find("\n  Available options:\n   seed language\n     Set the wallet's seed language.\n"), std::string::npos);
  // The usage of "account" keeps its own indentation after the first line.
  EXPECT_EQ(run_captured(*w, {"help", "account"}).substr(0, 62),
            "Command usage: \n  account\n  account new <label text with white");
  const std::vector<std::string> plain = lines_of(run_captured(*w, {"help"}));
  ASSERT_EQ(plain.size(), 23u);
  EXPECT_EQ(plain[1], "Important commands:");
  EXPECT_EQ(plain[21], "\"donate <amount>\" - Donate TVRL to the development team.");
  EXPECT_EQ(plain[22], "");
}

TEST(command_table, coin_is_named_tvrl_everywhere)
{
  auto w = make_shell();
  std::string seen = run_captured(*w, {"help"}) + w->commands().list_usages();
  std::size_t names = 0;
  for (const std::string& line : lines_of(w->commands().list_usages()))
  {
    const std::size_t start = line.find_first_not_of(' ');
    if (start == std::string::npos)
      continue;
    const std::string name = line.substr(start, line.find(' ', start) - start);
    const auto ud = w->commands().get_usage_and_description({name});
    seen += ud.first + ud.second;
    ++names;
  }
  EXPECT_GE(names, 113u);
  EXPECT_EQ(seen.find("QVX"), std::string::npos);
  EXPECT_NE(w->commands().get_usage_and_description({"transfer"}).second.find("exactly 4.5 TVRL including fees"),
            std::string::npos);
  EXPECT_NE(run_captured(*w, {"help"}).find("\"transfer <address> <amount>\" - Send TVRL to an address."),
            std::string::npos);
}

TEST(command_table, apropos_cases)
{
  auto w = make_shell();
  const std::string multisig = run_captured(*w, {"apropos", "multisig"});
  const std::vector<std::string> expected_first_words = {
    "exchange_multisig_keys", "export_multisig_info", "export_raw_multisig_tx", "import_multisig_info",
    "make_multisig", "mms init", "mms next", "mms sync", "prepare_multisig", "set", "sign_multisig",
    "submit_multisig"};
  const std::vector<std::string> lines = lines_of(multisig);
  ASSERT_EQ(lines.size(), expected_first_words.size() + 2);
  EXPECT_EQ(lines.front(), "");
  EXPECT_EQ(lines.back(), "");
  for (std::size_t i = 0; i < expected_first_words.size(); ++i)
    EXPECT_EQ(lines[i + 1].rfind("  " + expected_first_words[i], 0), 0u) << lines[i + 1];
  EXPECT_EQ(lines[9], "  prepare_multisig");

  EXPECT_EQ(run_captured(*w, {"apropos", "Multisig"}),
            "\n  mms [<subcommand> [<subcommand_parameters>]]\n  set <option> [<value>]\n\n");
  EXPECT_EQ(run_captured(*w, {"apropos", "spend", "proof"}),
            "\n  check_spend_proof <txid> <signature_file> [<message>]\n  get_spend_proof <txid> [<message>]\n\n");
  const std::string wallet = run_captured(*w, {"apropos", "wallet"});
  for (const char* bare : {"\n  save\n", "\n  password\n", "\n  status\n"})
    EXPECT_NE(wallet.find(bare), std::string::npos) << bare;
  EXPECT_EQ(run_captured(*w, {"apropos", "MULTISIG"}), "Error: No commands found mentioning keyword(s)\n");
  EXPECT_EQ(run_captured(*w, {"apropos"}), "Error: usage: apropos <keyword> [<keyword> ...]\n");
}

TEST(command_table, unknown_exit_and_delegated)
{
  test_shell::fake_backend* backend = nullptr;
  auto w = make_shell(&backend);
  bool r = false;
  EXPECT_EQ(run_captured(*w, {"balanse"}, &r), "Error: Unknown command 'balanse', try 'help'\n");
  EXPECT_TRUE(r);
  EXPECT_EQ(run_captured(*w, {"exit"}, &r), "");
  EXPECT_FALSE(r);
  EXPECT_EQ(run_captured(*w, {"q"}, &r), "");
  EXPECT_FALSE(r);
  EXPECT_EQ(run_captured(*w, {""}, &r), "");
  EXPECT_TRUE(r);
  // A command-line word with a space reaches the help-only entry and runs "mms".
  run_captured(*w, {"mms init"}, &r);
  EXPECT_EQ(backend->commands_run["mms"], 1);
  run_captured(*w, {"balance", "detail"}, &r);
  EXPECT_EQ(backend->commands_run["balance"], 1);
  EXPECT_TRUE(r);
  EXPECT_EQ(run_captured(*w, {"transfer", "x", "1"}, &r), "");
  EXPECT_EQ(backend->commands_run["transfer"], 1);
  EXPECT_TRUE(r);
  EXPECT_EQ(run_captured(*w, {"net_stats", "ignored"}, &r), "1234 bytes sent\n56789 bytes received\n");
  EXPECT_EQ(lines_of(run_captured(*w, {"welcome"})).size(), 13u);
}

TEST(command_table, activity_is_stamped_for_unknown_words_too)
{
  auto w = make_shell();
  const std::time_t before = w->last_activity_time();
  run_captured(*w, {"no_such_command"});
  EXPECT_GE(w->last_activity_time(), before);
  EXPECT_FALSE(w->in_command());
}

TEST(command_table, handler_exception_reaches_caller_and_clears_in_command)
{
  auto w = make_shell();
  EXPECT_THROW(w->process_command({"refresh"}), std::runtime_error);
  EXPECT_FALSE(w->in_command());
}

} // namespace

namespace {

TEST(command_table, mms_help_names_both_ways_to_ask)
{
  auto w = make_shell();
  const std::vector<std::string> lines = lines_of(run_captured(*w, {"help", "mms"}));
  ASSERT_FALSE(lines.empty());
  EXPECT_NE(std::find(lines.begin(), lines.end(),
                      "  Get help about a subcommand with: help mms <subcommand>, or mms help <subcommand>"),
            lines.end())
    << run_captured(*w, {"help", "mms"});
}

TEST(command_table, every_delegated_command_reaches_its_engine_routine)
{
  // The real backend with no wallet open: each command gets as far as its routine's
  // wallet check, so none is left without a routine.
  simple_wallet w(std::make_unique<zazorededa::wallet_backend>());
  std::vector<std::string> names;
  for (const zazorededa::shell_command* record : zazorededa::shell_command_table())
    if (record->on_engine())
      names.push_back(record->name());
  // 85 commands and the 19 help-only entries of mms subcommands.
  EXPECT_EQ(names.size(), 85u + 19u);
  for (const std::string& name : names)
  {
    bool r = false;
    std::string out;
    EXPECT_NO_THROW(out = run_captured(w, {name}, &r)) << name;
    EXPECT_EQ(out, "Error: no wallet is open\n") << name;
    EXPECT_TRUE(r) << name;
  }
}

} // namespace

namespace {

using zazorededa::shell_command;
using zazorededa::shell_command_list;

// A record names its handler or does not compile.
static_assert(!std::is_constructible_v<shell_command, const char*, const char*>);
static_assert(!std::is_constructible_v<shell_command, const char*, const char*, const char*>);
static_assert(!std::is_constructible_v<shell_command, const char*, const char*, std::nullptr_t>);
static_assert(!std::is_constructible_v<shell_command, const char*, const char*, const char*, std::nullptr_t>);
static_assert(!std::is_default_constructible_v<shell_command>);

std::string gather_error(const std::vector<const shell_command_list*>& lists)
{
  try
  {
    zazorededa::gather_shell_commands(lists);
  }
  catch (const std::logic_error& e)
  {
    return e.what();
  }
  return "";
}

bool no_engine_routine(zazorededa::command_context&, const std::vector<std::string>&)
{
  return true;
}

TEST(command_table, records_are_checked_when_gathered)
{
  static constexpr shell_command first[] = {{"one", "does one", &simple_wallet::help},
                                            {"two", "two <x>", "does two", &no_engine_routine}};
  static constexpr shell_command again[] = {{"one", "one <x>", "does one again", &no_engine_routine}};
  static constexpr shell_command::shell_handler none = nullptr;
  static constexpr shell_command empty[] = {{"three", "has none", none}};
  static constexpr shell_command_list firsts{first}, agains{again}, empties{empty};
  const std::vector<const shell_command*> gathered = zazorededa::gather_shell_commands({&firsts});
  ASSERT_EQ(gathered.size(), 2u);
  EXPECT_STREQ(gathered[1]->usage(), "two <x>");
  EXPECT_STREQ(gathered[0]->usage(), "");
  EXPECT_EQ(gather_error({&firsts}), "");
  EXPECT_EQ(gather_error({&firsts, &agains}), "two records for the console command one");
  EXPECT_EQ(gather_error({&empties}), "no one handler for the console command three");

  // The real table: each name once, and just the names the console lists.
  std::vector<std::string> names;
  for (const shell_command* record : zazorededa::shell_command_table())
  {
    names.push_back(record->name());
    EXPECT_NE(*record->description(), '\0') << record->name();
    EXPECT_EQ(zazorededa::find_shell_command(record->name()), record);
  }
  EXPECT_EQ(names.size(), 113u);
  std::sort(names.begin(), names.end());
  EXPECT_EQ(std::adjacent_find(names.begin(), names.end()), names.end());
  auto w = make_shell();
  std::vector<std::string> listed;
  for (const std::string& line : lines_of(run_captured(*w, {"help", "all"})))
    if (line.rfind("  ", 0) == 0 && line.rfind("    ", 0) != 0 && line.size() > 2)
      listed.push_back(line.substr(2));
  ASSERT_EQ(listed.size(), names.size());
  for (std::size_t i = 0; i < names.size(); ++i)
    EXPECT_EQ(listed[i].substr(0, names[i].size()), names[i]);
  EXPECT_EQ(zazorededa::find_shell_command("no_such_command"), nullptr);
}

} // namespace
