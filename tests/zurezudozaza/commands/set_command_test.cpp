// The set command over every setting on a real engine: the missing-value line, a bad
// value (checked before or after the password), a good value, and the keys file that
// carries every change into the next opening.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine_shell_support.h"
#include "wallet/support/slow_hash_count.h"
#include "zurezudozaza/words/setting_parsers.h"

namespace {

const char* const BOOL_MESSAGE = "invalid argument: must be either 0/1, true/false, y/n, yes/no";

struct setting_case
{
  const char* name;
  const char* needs;     // text in the parentheses of the missing-value line
  const char* good;      // a value that is taken
  std::string shown;     // the listing line after it
  const char* bad;       // a value that is refused
  const char* message;   // its failure text
  bool checked_first;    // bad value refused before the password prompt
};

std::vector<setting_case> cases()
{
  return {
    {"always-confirm-transfers", "0 or 1", "0", "always-confirm-transfers = 0", "2", BOOL_MESSAGE, false},
    {"print-ring-members", "0 or 1", "yes", "print-ring-members = 1", "on", BOOL_MESSAGE, false},
    {"store-tx-info", "0 or 1", "FALSE", "store-tx-info = 0", "off", BOOL_MESSAGE, false},
    {"auto-refresh", "0 or 1", "n", "auto-refresh = 0", "maybe", BOOL_MESSAGE, false},
    {"refresh-type",
     "full (slowest, no assumptions); optimize-coinbase (fast, assumes the whole coinbase is paid to a single address); no-coinbase (fastest, assumes we receive no coinbase transaction), default (same as optimize-coinbase)",
     "no-coinbase", "refresh-type = no-coinbase", "Full", "failed to parse refresh type", true},
    {"priority", "0, 1, 2, 3, or 4, or one of default, unimportant, normal, elevated, priority", "normal",
     "priority = 2 (normal)", "5",
     "priority must be either 0, 1, 2, 3, or 4, or one of: default, unimportant, normal, elevated, priority", true},
    {"ask-password", "0|1|2 (or never|action|decrypt)", "action", "ask-password = 1 (action)", "3",
     "invalid argument: must be either 0/never, 1/action, or 2/encrypt/decrypt", false},
    {"unit", "TVRL, milli-TVRL, micro-TVRL, atomic-TVRL", "mtvrl", "unit = milli-TVRL", "MTVRL", "invalid unit", true},
    {"max-reorg-depth", "unsigned integer", "7", "max-reorg-depth = 7", "+5", "invalid value", true},
    {"min-outputs-count", "unsigned integer", "3", "min-outputs-count = 3", "4294967296",
     "invalid count: must be an unsigned integer", true},
    {"min-outputs-value", "amount", "2", "", "abc", "invalid value", true},
    {"merge-destinations", "0 or 1", "1", "merge-destinations = 1", "2", BOOL_MESSAGE, false},
    {"confirm-backlog", "0 or 1", "0", "confirm-backlog = 0", "x", BOOL_MESSAGE, false},
    {"confirm-backlog-threshold", "unsigned integer", "12", "confirm-backlog-threshold = 12", "-1",
     "invalid count: must be an unsigned integer", true},
    {"confirm-export-overwrite", "0 or 1", "0", "confirm-export-overwrite = 0", "x", BOOL_MESSAGE, false},
    {"refresh-from-block-height", "block height", "1000", "refresh-from-block-height = 1000", "0x10", "Invalid height",
     false},
    {"auto-low-priority", "0 or 1", "0", "auto-low-priority = 0", "x", BOOL_MESSAGE, false},
    {"segregate-pre-fork-outputs", "0 or 1", "0", "segregate-pre-fork-outputs = 0", "x", BOOL_MESSAGE, false},
    {"key-reuse-mitigation2", "0 or 1", "0", "key-reuse-mitigation2 = 0", "x", BOOL_MESSAGE, false},
    {"subaddress-lookahead", "<major>:<minor>", "60:250", "subaddress-lookahead = 60:250", "50",
     "invalid format for subaddress lookahead; must be <major>:<minor>", false},
    {"segregation-height", "unsigned integer", "5", "segregation-height = 5", "x", "Invalid height", false},
    {"ignore-fractional-outputs", "0 or 1", "0", "ignore-fractional-outputs = 0", "x", BOOL_MESSAGE, false},
    {"ignore-outputs-above", "amount", "0", "", "x", "Invalid amount", false},
    {"ignore-outputs-below", "amount", "1", "", "-1", "Invalid amount", false},
    {"track-uses", "0 or 1", "1", "track-uses = 1", "x", BOOL_MESSAGE, false},
    {"background-sync",
     "off (default); reuse-wallet-password (reuse the wallet password to encrypt the background cache); custom-background-password (use a custom background password to encrypt the background cache)",
     "reuse-wallet-password", "background-sync = reuse-wallet-password", "Off",
     "failed to parse background sync type\nError: invalid option", true},
    {"show-wallet-name-when-locked", "1 or 0", "1", "show-wallet-name-when-locked = 1", "x", BOOL_MESSAGE, false},
    {"inactivity-lock-timeout", "unsigned integer (seconds, 0 to disable)", "0", "inactivity-lock-timeout = 0", "-5",
     "Invalid number of seconds", false},
    {"setup-background-mining", "1/yes or 0/no", "0", "setup-background-mining = no", "maybe",
     "invalid argument: must be either 1/yes or 0/no", false},
    {"device-name", "<device_name[:device_spec]>", "default", "device-name = default", nullptr, nullptr, false},
    {"export-format", "\"binary\" or \"ascii\"", "ASCII", "export-format = ascii", "text", "Export format not recognized.",
     true},
    {"load-deprecated-formats", "0 or 1", "1", "load-deprecated-formats = 1", "x", BOOL_MESSAGE, false},
    {"persistent-rpc-client-id", "0 or 1", "1", "persistent-rpc-client-id = 1", "x", BOOL_MESSAGE, false},
    {"auto-mine-for-rpc-payment-threshold", "floating point >= 0", "0.5", "auto-mine-for-rpc-payment-threshold = 0.5",
     "-1", "Invalid threshold", false},
    {"credits-target", "unsigned integer", "100", "credits-target = 100", "1e3", "Invalid target", false},
    {"enable-multisig-experimental", "0 or 1", "1", "enable-multisig-experimental = 1", "x", BOOL_MESSAGE, false},
  };
}

// Amount lines depend on the display unit in force when the listing is printed.
std::string amount_line(const setting_case& c)
{
  if (std::string(c.name) == "min-outputs-value")
    return "min-outputs-value = " + zazorededa::print_money(std::uint64_t(2) * 100000);
  if (std::string(c.name) == "ignore-outputs-above")
    return "ignore-outputs-above = " + zazorededa::print_money(std::uint64_t(10000000000000000ull));
  if (std::string(c.name) == "ignore-outputs-below")
    return "ignore-outputs-below = " + zazorededa::print_money(std::uint64_t(100000));
  return c.shown;
}

TEST(set_command, names_are_the_settings_in_their_order)
{
  std::vector<std::string> expected;
  for (const setting_case& c : cases())
    expected.push_back(c.name);
  EXPECT_EQ(36u, expected.size());
  EXPECT_EQ(expected, zazorededa::wallet_backend::setting_names());
}

TEST(set_command, initial_listing)
{
  shell_test::engine_rig rig;
  const std::string out = rig.run("set", {});
  const char* lines[] = {
    "seed = English\n", "always-confirm-transfers = 1\n", "print-ring-members = 0\n", "store-tx-info = 1\n",
    "default-ring-size = 0\n", "auto-refresh = 1\n", "refresh-type = optimize-coinbase\n", "priority = 0 (default)\n",
    "ask-password = 2 (decrypt)\n", "unit = TVRL\n", "max-reorg-depth = 100\n", "min-outputs-count = 0\n",
    "subaddress-lookahead = 50:200\n", "background-sync = off\n", "setup-background-mining = maybe\n",
    "device-name = \n", "export-format = binary\n", "inactivity-lock-timeout = 90\n",
    "auto-mine-for-rpc-payment-threshold = -1\n", "credits-target = 0\n", "enable-multisig-experimental = 0\n",
  };
  std::size_t at = 0;
  for (const char* line : lines)
  {
    const std::size_t found = out.find(line, at);
    ASSERT_NE(std::string::npos, found) << line << "\n" << out;
    at = found;
  }
  EXPECT_EQ(0u, rig.prompts.size());
  // 38 lines: the 37 names and the read-only ring size.
  EXPECT_EQ(38, std::count(out.begin(), out.end(), '\n'));
  EXPECT_EQ(0u, out.find("seed = English\n"));
}

TEST(set_command, every_setting_missing_bad_and_good_values_survive_reopening)
{
  shell_test::engine_rig rig;
  for (const setting_case& c : cases())
  {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(std::string("Error: set \"") + c.name + "\": needs an argument (" + c.needs + ")\n",
              rig.run("set", {c.name}));
    EXPECT_TRUE(rig.prompts.empty());

    if (c.bad)
    {
      rig.prompts.clear();
      rig.passwords = {"pw"};
      EXPECT_EQ(std::string("Error: ") + c.message + "\n", rig.run("set", {c.name, c.bad}));
      EXPECT_EQ(c.checked_first ? 0u : 1u, rig.prompts.size());
      rig.passwords.clear();
    }

    rig.prompts.clear();
    rig.passwords = {"pw"};
    const std::string out = rig.run("set", {c.name, c.good, "ignored"});
    ASSERT_EQ(1u, rig.prompts.size());
    EXPECT_EQ("Wallet password", rig.prompts[0]);
    EXPECT_EQ(std::string::npos, out.find("Error")) << out;
    EXPECT_NE(std::string::npos, rig.run("set", {}).find(amount_line(c) + "\n"));
    rig.prompts.clear();
  }
  EXPECT_FALSE(rig.shell.auto_refresh);
  EXPECT_EQ(1, rig.shell.published);

  zazorededa::set_default_decimal_point(8);
  rig.reopen();
  const std::string listing = rig.run("set", {});
  for (const setting_case& c : cases())
    EXPECT_NE(std::string::npos, listing.find(amount_line(c) + "\n")) << c.name << "\n" << listing;
}

TEST(set_command, wrong_password_changes_nothing_and_format_waits_for_it)
{
  shell_test::engine_rig rig;
  for (const char* name : {"always-confirm-transfers", "export-format", "priority", "unit"})
  {
    rig.passwords = {"wrong"};
    const std::string value = std::string(name) == "priority" ? "4"
                              : std::string(name) == "unit"   ? "atomic"
                              : std::string(name) == "export-format" ? "ascii" : "0";
    EXPECT_EQ("Error: invalid password\n", rig.run("set", {name, value})) << name;
  }
  const std::string listing = rig.run("set", {});
  for (const char* line : {"always-confirm-transfers = 1\n", "export-format = binary\n", "priority = 0 (default)\n",
                           "unit = TVRL\n"})
    EXPECT_NE(std::string::npos, listing.find(line)) << line;
}

TEST(set_command, dispatch_edges)
{
  shell_test::engine_rig rig;
  EXPECT_EQ("Error: set seed: needs an argument. available options: language\n", rig.run("set", {"seed"}));
  EXPECT_EQ("Error: set: unrecognized argument(s)\n", rig.run("set", {"seed", "english"}));
  EXPECT_EQ("Error: set: unrecognized argument(s)\n", rig.run("set", {"confirm-missing-payment-id", "1"}));
  EXPECT_EQ("Error: set: unrecognized argument(s)\n", rig.run("set", {"Auto-refresh", "1"}));
  EXPECT_TRUE(rig.prompts.empty());

  struct priority_case
  {
    const char* value;
    int stored; // -1: refused before the password
  };
  for (const priority_case& p : {priority_case{"0", 0}, {"normal", 2}, {"+3", 3}, {"4", 4}, {"00", -1}, {"5", -1},
                                 {"-1", -1}, {"Normal", -1}, {" 2", -1}})
  {
    rig.prompts.clear();
    rig.passwords = {"pw"};
    rig.w().m_default_priority = 1;
    const std::string out = rig.run("set", {"priority", p.value});
    if (p.stored < 0)
    {
      EXPECT_NE(std::string::npos, out.find("priority must be either")) << p.value;
      EXPECT_TRUE(rig.prompts.empty()) << p.value;
      EXPECT_EQ(1u, rig.w().m_default_priority);
    }
    else
    {
      EXPECT_EQ("", out) << p.value;
      EXPECT_EQ(std::uint32_t(p.stored), rig.w().m_default_priority) << p.value;
    }
  }

  rig.passwords = {"pw"};
  EXPECT_EQ("Error: Subaddress major lookahead may not be zero\n", rig.run("set", {"subaddress-lookahead", "0:100"}));
  EXPECT_EQ(50u, rig.w().m_subaddress_lookahead_major);

  rig.passwords = {"pw"};
  EXPECT_EQ("", rig.run("set", {"ignore-outputs-above", "0"}));
  EXPECT_EQ(10000000000000000ull, rig.w().m_ignore_outputs_above);

  rig.passwords = {"pw"};
  EXPECT_EQ("Warning: deprecated formats use boost serialization, which has buffer overflows and crashers. Only load "
            "deprecated formats from sources you trust.\n",
            rig.run("set", {"load-deprecated-formats", "1"}));
}

TEST(set_command, ask_password_follows_with_the_keys_in_memory)
{
  shell_test::engine_rig rig;
  ASSERT_TRUE(rig.w().keys_encrypted());
  rig.passwords = {"pw"};
  rig.run("set", {"ask-password", "1"});
  EXPECT_FALSE(rig.w().keys_encrypted());
  rig.passwords = {"pw"};
  rig.run("set", {"ask-password", "never"});
  EXPECT_FALSE(rig.w().keys_encrypted());
  rig.passwords = {"pw"};
  rig.run("set", {"ask-password", "encrypt"});
  EXPECT_TRUE(rig.w().keys_encrypted());
  EXPECT_EQ(tools::vivero2::prompt_and_keep_keys_encrypted, rig.w().m_ask_password);
}

// One set costs the password check's two slow hashes (the password key, then the key
// stream that unlocks the file's secret keys); the rewrite reuses both, also when the
// change unlocks the keys in memory. The rewritten file opens with the password.
TEST(set_command, one_change_costs_the_password_check_alone)
{
  shell_test::engine_rig rig;
  ASSERT_TRUE(rig.w().keys_encrypted());
  rig.passwords = {"pw"};
  std::string out;
  EXPECT_EQ(2, slow_hash_count::slow_hashes_of([&] { out = rig.run("set", {"always-confirm-transfers", "0"}); }));
  EXPECT_EQ("", out);
  EXPECT_TRUE(rig.passwords.empty());
  rig.passwords = {"pw"};
  EXPECT_EQ(2, slow_hash_count::slow_hashes_of([&] { out = rig.run("set", {"ask-password", "1"}); }));
  EXPECT_EQ("", out);
  EXPECT_FALSE(rig.w().keys_encrypted());

  rig.reopen();
  EXPECT_TRUE(rig.w().verify_password(orvik::wipeable_string("pw")));
  EXPECT_FALSE(rig.w().verify_password(orvik::wipeable_string("wrong")));
  const std::string listing = rig.run("set", {});
  for (const char* line : {"always-confirm-transfers = 0\n", "ask-password = 1 (action)\n"})
    EXPECT_NE(std::string::npos, listing.find(line)) << line << listing;
}

TEST(set_command, background_wallets_refuse_changes_but_list)
{
  shell_test::engine_rig rig;
  tools::vivero2::test_view::background_syncing(rig.w()) = true;
  bool result = true;
  EXPECT_EQ("Error: background syncing wallet cannot change wallet settings\n",
            rig.run("set", {"auto-refresh", "0"}, &result));
  EXPECT_FALSE(result);
  EXPECT_TRUE(rig.prompts.empty());
  EXPECT_NE(std::string::npos, rig.run("set", {}).find("auto-refresh = 1\n"));
  tools::vivero2::test_view::background_syncing(rig.w()) = false;
  tools::vivero2::test_view::is_background_wallet(rig.w()) = true;
  EXPECT_EQ("Error: background wallet cannot change wallet settings\n", rig.run("set", {"auto-refresh", "0"}, &result));
  EXPECT_FALSE(result);
  tools::vivero2::test_view::is_background_wallet(rig.w()) = false;
}

TEST(set_command, watch_only_refusals_ask_no_password)
{
  shell_test::engine_rig rig;
  tools::vivero2::test_view::watch_only(rig.w()) = true;
  EXPECT_EQ("Error: wallet is watch-only and cannot transfer\n", rig.run("set", {"store-tx-info", "1"}));
  for (const char* v : {"off", "on", "custom-background-password"})
    EXPECT_EQ("Error: background sync not implemented for watch only wallet\n", rig.run("set", {"background-sync", v}));
  EXPECT_TRUE(rig.prompts.empty());
  tools::vivero2::test_view::watch_only(rig.w()) = false;
}

} // namespace
