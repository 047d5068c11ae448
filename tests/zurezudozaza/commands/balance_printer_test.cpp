// The balance summary, the per-address table and the account table, printed by the
// backend over a real engine whose owned outputs are put in directly. Column layouts are
// checked against the C library's printf with the same formats.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

#include "wallet/support/test_view.h"
#include "zurezudozaza/lines/balance_display.h"
#include "zurezudozaza/engine_shell_support.h"
#include "zurezudozaza/printf_text.h"

namespace {

using access = tools::vivero2::test_view;
constexpr std::time_t NOW = 1800000000;

using shell_test::printf_line;

struct printers : ::testing::Test
{
  shell_test::engine_rig rig;
  std::time_t clock_now = NOW;

  void SetUp() override
  {
    rig.w().set_clock([this] { return clock_now; });
    access::set_chain_height(rig.w(), 1000);
  }
  tools::transfer_details& receive(std::uint64_t amount, std::uint64_t height, std::uint64_t unlock_time = 0,
                                   zazorededa::subaddress_index index = {0, 0})
  {
    auto& ts = access::transfers(rig.w());
    ts.emplace_back();
    tools::transfer_details& td = ts.back();
    td.m_amount = amount;
    td.m_block_height = height;
    td.m_tx.edit([&](zazorededa::transaction_prefix& p) { p.unlock_time = unlock_time; });
    td.m_subaddr_index = index;
    td.m_key_image_known = true;
    return td;
  }
  void pool_payment(std::uint64_t amount, zazorededa::subaddress_index index)
  {
    tools::pool_payment_details p;
    p.m_pd.m_amount = amount;
    p.m_pd.m_subaddr_index = index;
    p.m_pd.m_tx_hash.data[0] = static_cast<char>(access::pool_payments(rig.w()).size() + 1);
    access::pool_payments(rig.w()).emplace(p.m_pd.m_tx_hash, p);
  }
  std::string address6(zazorededa::subaddress_index index) { return rig.w().get_subaddress_as_str(index).substr(0, 6); }
  std::string summary(const std::string& balance_line, std::uint32_t account = 0,
                      const std::string& label = "Primary account", const std::string& tag = "(No tag assigned)")
  {
    return "Currently selected account: [" + std::to_string(account) + "] " + label + "\nTag: " + tag + "\n" +
           balance_line + "\n";
  }
};

TEST(timespan_text, spans_in_words)
{
  struct row
  {
    std::int64_t seconds;
    const char* text;
  } rows[] = {
    {0, "0 seconds"},         {59, "59 seconds"},         {60, "1 minutes"},        {3599, "59 minutes"},
    {3600, "1 hours"},        {86399, "23 hours"},        {86400, "1 days"},        {2635199, "30 days"},
    // Months of 30.5 days, by the double product, truncated (values from Python's float).
    {2635200, "1 months"},    {5270399, "1 months"},      {5270400, "2 months"},    {28987200, "11 months"},
    {31557599, "11 months"},  {31557600, "a long time"},  {-1, "a long time"},
  };
  for (const row& r : rows)
    EXPECT_EQ(r.text, zazorededa::get_human_readable_timespan(std::chrono::seconds(r.seconds))) << r.seconds;
}

TEST_F(printers, a_wallet_without_outputs_shows_zero_balances_and_no_address_table)
{
  const std::string zero = summary("Balance: 0.00000000, unlocked balance: 0.00000000");
  EXPECT_EQ(zero, rig.run("balance", {}));
  EXPECT_EQ(zero, rig.run("balance", {"detail"}));
  EXPECT_EQ(2, rig.shell.pauses);
  for (const std::vector<std::string>& args : {std::vector<std::string>{"Detail"}, {"detail", "detail"}, {"x"}})
    EXPECT_EQ("Error: usage: balance [detail]\n", rig.run("balance", args));
  EXPECT_EQ(2, rig.shell.pauses);
}

TEST_F(printers, unlock_notes)
{
  struct row
  {
    const char* what;
    std::uint64_t unlock_time, block_height;
    const char* note;
  } rows[] = {
    {"fully unlocked", 0, 10, ""},
    {"blocks only", 0, 995, " (5 block(s) to unlock)"},
    {"time only, enough confirmations", NOW + 7200, 10, " (2 hours to unlock)"},
    {"blocks and time", NOW + 3 * 86400, 996, " (6 block(s) and 3 days to unlock)"},
  };
  for (const row& r : rows)
  {
    SCOPED_TRACE(r.what);
    access::transfers(rig.w()).clear();
    receive(250000000, 10);
    receive(100000000, r.block_height, r.unlock_time);
    const std::string unlocked = std::string(r.note).empty() ? "3.50000000" : "2.50000000";
    EXPECT_EQ(summary("Balance: 3.50000000, unlocked balance: " + unlocked + r.note), rig.run("balance", {}));
  }
}

TEST_F(printers, eighty_coinbases_at_height_81)
{
  access::set_chain_height(rig.w(), 81);
  for (std::uint64_t h = 1; h <= 80; ++h)
    receive(1000000000, h, h + 60);
  EXPECT_EQ(summary("Balance: 800.00000000, unlocked balance: 210.00000000 (59 block(s) to unlock)"),
            rig.run("balance", {}));
  access::set_chain_height(rig.w(), 82);
  EXPECT_EQ(summary("Balance: 800.00000000, unlocked balance: 220.00000000 (58 block(s) to unlock)"),
            rig.run("balance", {}));
}

TEST_F(printers, key_image_notes_partial_before_missing)
{
  const std::string plain = "Balance: 0.01000000, unlocked balance: 0.01000000";
  receive(1000000, 10).m_key_image_known = false;
  EXPECT_EQ(summary(plain + " (Some owned outputs have missing key images - export_outputs, import_outputs, "
                            "export_key_images, and import_key_images needed)"),
            rig.run("balance", {}));
  access::transfers(rig.w()).back().m_key_image_partial = true;
  access::set_multisig(rig.w(), true);
  EXPECT_EQ(summary(plain + " (Some owned outputs have partial key images - import_multisig_info needed)"),
            rig.run("balance", {}));
  access::set_multisig(rig.w(), false);
}

TEST_F(printers, per_address_table)
{
  rig.w().add_subaddress(0, "savings");
  rig.w().add_subaddress(0, "");
  rig.w().add_subaddress(0, "a label longer than twenty-one columns");
  receive(123456789, 10, 0, {0, 0});
  receive(1, 995, 0, {0, 0});                   // locked, still an output
  receive(7, 10, 0, {0, 0}).m_frozen = true;    // out of the balance, counted as an output
  receive(900, 10, 0, {0, 0}).m_spent = true;   // neither
  receive(5000000000, 10, 0, {0, 2});
  receive(42, 10, 0, {1, 0});                   // another account
  pool_payment(77, {0, 3});                     // only pool income

  const std::string out = rig.run("balance", {"detail"});
  std::string expected = summary("Balance: 51.23456867, unlocked balance: 51.23456789 (5 block(s) to unlock)");
  expected += "Balance per address:\n";
  expected += printf_line("%15s %21s %21s %7s %21s", "Address", "Balance", "Unlocked balance", "Outputs", "Label");
  expected += printf_line("%8u %6s %21s %21s %7u %21s", 0u, address6({0, 0}).c_str(), "1.23456790", "1.23456789", 3u,
                          "Primary account");
  expected += printf_line("%8u %6s %21s %21s %7u %21s", 2u, address6({0, 2}).c_str(), "50.00000000", "50.00000000", 1u,
                          "");
  expected += printf_line("%8u %6s %21s %21s %7u %21s", 3u, address6({0, 3}).c_str(), "0.00000077", "0.00000000", 0u,
                          "a label longer than twenty-one columns");
  EXPECT_EQ(expected, out);
  EXPECT_EQ(6u, address6({0, 2}).size());
}

TEST_F(printers, the_current_account_and_its_tag)
{
  rig.w().add_subaddress_account("spare");
  rig.w().set_account_tag({1}, "cold");
  rig.shell.current_account = 1;
  receive(300000000, 10, 0, {1, 0});
  EXPECT_EQ(summary("Balance: 3.00000000, unlocked balance: 3.00000000", 1, "spare", "cold"),
            rig.run("balance", {}));
}

TEST_F(printers, account_table_without_tags)
{
  rig.w().expand_subaddresses({3, 7});
  receive(100000000, 10, 0, {0, 0});
  receive(250000000, 995, 0, {2, 5});
  rig.shell.current_account = 2;
  std::string expected = "Untagged accounts:\n";
  expected += printf_line("  %15s %21s %21s %21s", "Account", "Balance", "Unlocked balance", "Label");
  const char* balances[] = {"1.00000000", "0.00000000", "2.50000000", "0.00000000"};
  const char* unlocked[] = {"1.00000000", "0.00000000", "0.00000000", "0.00000000"};
  const char* labels[] = {"Primary account", "Untitled account", "Untitled account", "Untitled account"};
  for (unsigned i = 0; i < 4; ++i)
    expected += printf_line(" %c%8u %6s %21s %21s %21s", i == 2 ? '*' : ' ', i, address6({i, 0}).c_str(), balances[i],
                            unlocked[i], labels[i]);
  expected += std::string(84, '-') + "\n";
  expected += printf_line("%15s   %21s %21s", "Total", "3.50000000", "1.00000000");
  EXPECT_EQ(expected, rig.run("account", {}));
  EXPECT_EQ(1, rig.shell.pauses);
}

TEST_F(printers, account_table_by_tag_with_grand_total)
{
  rig.w().add_subaddress_account("b");
  rig.w().add_subaddress_account("c");
  rig.w().set_account_tag({0, 2}, "hot");
  rig.w().set_account_tag_description("hot", "daily use");
  rig.w().set_account_tag({1}, "archive");
  receive(100, 10, 0, {0, 0});
  receive(200, 10, 0, {1, 0});
  receive(400, 999, 0, {2, 0});
  pool_payment(800, {2, 1});

  auto section = [&](const std::string& title, const std::vector<unsigned>& accounts, const char* const* balance,
                     const char* const* unlocked, const char* total, const char* total_unlocked) {
    std::string s = title;
    s += printf_line("  %15s %21s %21s %21s", "Account", "Balance", "Unlocked balance", "Label");
    const char* names[] = {"Primary account", "b", "c"};
    for (std::size_t k = 0; k < accounts.size(); ++k)
      s += printf_line(" %c%8u %6s %21s %21s %21s", accounts[k] == 0 ? '*' : ' ', accounts[k],
                       address6({accounts[k], 0}).c_str(), balance[k], unlocked[k], names[accounts[k]]);
    s += std::string(84, '-') + "\n";
    s += printf_line("%15s   %21s %21s", "Total", total, total_unlocked);
    return s;
  };
  const char* archive_b[] = {"0.00000200"};
  const char* archive_u[] = {"0.00000200"};
  const char* hot_b[] = {"0.00000100", "0.00001200"};
  const char* hot_u[] = {"0.00000100", "0.00000000"};
  const std::string archive =
    section("Accounts with tag: archive\nTag's description: \n", {1}, archive_b, archive_u, "0.00000200", "0.00000200");
  const std::string hot = section("Accounts with tag: hot\nTag's description: daily use\n", {0, 2}, hot_b, hot_u,
                                  "0.00001300", "0.00000100");
  EXPECT_EQ(archive + "\n" + hot + "\n" + "\nGrand total:\n  Balance: 0.00001500, unlocked balance: 0.00000300\n",
            rig.run("account", {}));

  // One account left untagged: its section comes after the tagged ones.
  rig.w().add_subaddress_account("d");
  const std::string out = rig.run("account", {});
  EXPECT_NE(std::string::npos, out.find(hot + "\nUntagged accounts:\n")) << out;
  EXPECT_NE(std::string::npos, out.find("\nGrand total:\n")) << out;
}

TEST_F(printers, unregistered_tag)
{
  testing::internal::CaptureStdout();
  rig.backend.print_accounts("nope");
  EXPECT_EQ("Error: Tag nope is unregistered.\n", testing::internal::GetCapturedStdout());
}

// The table of one tag (or of the untagged accounts), balances all zero.
std::string empty_section(printers& t, const std::string& title, const std::vector<unsigned>& accounts,
                          const std::vector<std::string>& labels, unsigned current)
{
  std::string s = title;
  s += printf_line("  %15s %21s %21s %21s", "Account", "Balance", "Unlocked balance", "Label");
  for (std::size_t k = 0; k < accounts.size(); ++k)
    s += printf_line(" %c%8u %6s %21s %21s %21s", accounts[k] == current ? '*' : ' ', accounts[k],
                     t.address6({accounts[k], 0}).c_str(), "0.00000000", "0.00000000", labels[k].c_str());
  s += std::string(84, '-') + "\n";
  s += printf_line("%15s   %21s %21s", "Total", "0.00000000", "0.00000000");
  return s;
}

const char* const account_usage =
  "Error: usage: account\n  account new <label text with white spaces allowed>\n  account switch <index> \n"
  "  account label <index> <label text with white spaces allowed>\n"
  "  account tag <tag_name> <account_index_1> [<account_index_2> ...]\n"
  "  account untag <account_index_1> [<account_index_2> ...]\n  account tag_description <tag_name> <description>\n";

TEST_F(printers, account_words_that_fit_no_subcommand)
{
  const std::vector<std::vector<std::string>> cases = {
    {"switch"}, {"switch", "0", "1"}, {"label"}, {"tag", "t"}, {"untag"}, {"tag_description"}, {"bogus"}, {"New"},
  };
  for (const auto& words : cases)
  {
    bool result = false;
    EXPECT_EQ(account_usage, rig.run("account", words, &result)) << words[0];
    EXPECT_TRUE(result);
  }
  EXPECT_EQ(1u, rig.w().get_num_subaddress_accounts());
  EXPECT_EQ(0, rig.shell.pauses);
}

TEST_F(printers, account_new_and_switch)
{
  EXPECT_EQ(empty_section(*this, "Untagged accounts:\n", {0, 1}, {"Primary account", "(Untitled account)"}, 1),
            rig.run("account", {"new"}));
  EXPECT_EQ(1u, rig.shell.current_account);
  EXPECT_EQ(empty_section(*this, "Untagged accounts:\n", {0, 1, 2},
                          {"Primary account", "(Untitled account)", "rainy  day"}, 2),
            rig.run("account", {"new", "rainy", "", "day"}));
  EXPECT_EQ(2u, rig.shell.current_account);

  struct row
  {
    const char* index;
    const char* out;
  } rows[] = {
    {"5", "Error: specify an index between 0 and 2\n"},
    {"3", "Error: specify an index between 0 and 2\n"},
    {"abc", "Error: failed to parse index: abc\n"},
    {"-1", "Error: failed to parse index: -1\n"},
    {"4294967296", "Error: failed to parse index: 4294967296\n"},
  };
  for (const row& r : rows)
    EXPECT_EQ(r.out, rig.run("account", {"switch", r.index})) << r.index;
  EXPECT_EQ(2u, rig.shell.current_account);
  EXPECT_EQ(summary("Balance: 0.00000000, unlocked balance: 0.00000000", 1, "(Untitled account)"),
            rig.run("account", {"switch", "01"}));
  EXPECT_EQ(1u, rig.shell.current_account);
}

TEST_F(printers, account_label)
{
  rig.w().add_subaddress_account("b");
  EXPECT_EQ(empty_section(*this, "Untagged accounts:\n", {0, 1}, {"Primary account", "cold storage"}, 0),
            rig.run("account", {"label", "1", "cold", "storage"}));
  EXPECT_EQ("cold storage", rig.w().get_subaddress_label({1, 0}));
  rig.run("account", {"label", "1"});
  EXPECT_EQ("", rig.w().get_subaddress_label({1, 0}));
  EXPECT_EQ("Error: failed to parse index: x\n", rig.run("account", {"label", "x", "y"}));
  const std::string out = rig.run("account", {"label", "2", "y"});
  EXPECT_EQ(0u, out.find("Error: ")) << out;
  EXPECT_NE(std::string::npos, out.find("account index is out of bound")) << out;
  EXPECT_EQ(std::string::npos, out.find("Untagged")) << out;
}

TEST_F(printers, account_tags)
{
  rig.w().add_subaddress_account("b");
  rig.w().add_subaddress_account("c");
  const std::vector<std::string> names = {"Primary account", "b", "c"};
  const std::string hot_empty = empty_section(*this, "Accounts with tag: hot\nTag's description: \n", {0, 1},
                                              {names[0], names[1]}, 0);
  EXPECT_EQ(hot_empty, rig.run("account", {"tag", "hot", "0", "0", "1"}));
  EXPECT_EQ(hot_empty + "\n" + empty_section(*this, "Untagged accounts:\n", {2}, {names[2]}, 0) +
              "\nGrand total:\n  Balance: 0.00000000, unlocked balance: 0.00000000\n",
            rig.run("account", {}));

  // A bad index stops before anything changes.
  EXPECT_EQ("Error: failed to parse index: x\n", rig.run("account", {"tag", "cold", "2", "x"}));
  EXPECT_EQ("", rig.w().get_account_tags().second[2]);
  // Out of range: what was tagged before the bad index keeps its tag.
  const std::string out = rig.run("account", {"tag", "cold", "2", "7"});
  EXPECT_NE(std::string::npos, out.find("Error: ")) << out;
  EXPECT_EQ("cold", rig.w().get_account_tags().second[2]);

  EXPECT_EQ(empty_section(*this, "Accounts with tag: hot\nTag's description: daily  use\n", {0, 1},
                          {names[0], names[1]}, 0),
            rig.run("account", {"tag_description", "hot", "daily", "", "use"}));
  EXPECT_EQ(hot_empty, rig.run("account", {"tag_description", "hot"}));

  // Untagging the last account of a tag drops the tag, so it can no longer be described.
  rig.run("account", {"untag", "2"});
  EXPECT_EQ("Error: Tag is unregistered\n", rig.run("account", {"tag_description", "cold", "d"}));
  EXPECT_EQ(0u, rig.w().get_account_tags().first.count("cold"));
  EXPECT_EQ("Error: failed to parse index: 1,2\n", rig.run("account", {"untag", "1,2"}));
}

TEST_F(printers, background_wallets_refuse_account_changes_before_parsing)
{
  tools::vivero2::test_view::background_syncing(rig.w()) = true;
  const std::vector<std::vector<std::string>> changes = {
    {"new"}, {"new", "x"}, {"label", "abc"}, {"label", "0", "x"}, {"tag", "t", "zz"}, {"untag", "0"},
    {"tag_description", "t", "d"},
  };
  for (const auto& words : changes)
  {
    bool result = true;
    const std::string reason = words[0] == "new" ? "cannot create new account" : "cannot modify account";
    EXPECT_EQ("Error: background syncing wallet " + reason + "\n", rig.run("account", words, &result)) << words[0];
    EXPECT_FALSE(result);
  }
  EXPECT_EQ(1u, rig.w().get_num_subaddress_accounts());
  EXPECT_EQ("Primary account", rig.w().get_subaddress_label({0, 0}));
  // Switching needs no secret and changes no wallet data.
  EXPECT_EQ(summary("Balance: 0.00000000, unlocked balance: 0.00000000"), rig.run("account", {"switch", "0"}));
  tools::vivero2::test_view::background_syncing(rig.w()) = false;
}

} // namespace
