// The key, proof and signature commands over a real offline engine: the order of their
// refusals, and files signed and verified through the shell.
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine_shell_support.h"
#include "zazorededa_basic/zazorededa_basic_impl.h"

namespace {
const std::string txid(64, 'a');

enum class state
{
  plain,
  background,
  background_syncing,
  watch_only,
  multisig,
};

struct refusal
{
  const char* name;
  std::vector<std::string> args;
  state wallet;
  std::string printed;
  bool result;
};

TEST(proof_commands, refusals_in_order)
{
  shell_test::engine_rig rig;
  const std::string addr = rig.w().get_account().get_public_address_str(rig.w().nettype());
  const std::string sub =
    zazorededa::get_account_address_as_str(rig.w().nettype(), true, rig.w().get_subaddress({0, 1}));
  const std::vector<refusal> rows = {
    {"get_tx_key", {txid}, state::background, "Error: background wallet cannot get tx key\n", false},
    {"get_tx_key", {}, state::plain, "Error: usage: get_tx_key <txid>\n", true},
    {"get_tx_key", {txid, txid}, state::plain, "Error: usage: get_tx_key <txid>\n", true},
    {"get_tx_key", {txid.substr(1)}, state::plain, "Error: failed to parse txid\n", true},
    {"get_tx_key", {txid + "a"}, state::plain, "Error: failed to parse txid\n", true},
    {"set_tx_key", {txid}, state::background_syncing, "Error: background syncing wallet cannot set tx key\n", false},
    {"set_tx_key", {txid}, state::plain, "Error: usage: set_tx_key <txid> <tx_key> [<subaddress>]\n", true},
    {"set_tx_key", {txid, txid, addr}, state::plain, "Error: Last argument is an address, but not a subaddress\n",
     true},
    // A subaddress as the second of two words leaves no key text.
    {"set_tx_key", {txid, sub}, state::plain, "Error: usage: set_tx_key <txid> <tx_key> [<subaddress>]\n", true},
    {"set_tx_key", {"x", txid, sub}, state::plain, "Error: failed to parse txid\n", true},
    {"set_tx_key", {"x", txid}, state::plain, "Error: failed to parse txid\n", true},
    {"set_tx_key", {txid, std::string(100, '1')}, state::plain, "Error: failed to parse tx_key\n", true},
    {"check_tx_key", {txid, txid}, state::plain, "Error: usage: check_tx_key <txid> <txkey> <address>\n", true},
    {"get_tx_proof", {txid}, state::background, "Error: background wallet cannot get tx proof\n", false},
    {"get_tx_proof", {txid}, state::plain, "Error: usage: get_tx_proof <txid> <address> [<message>]\n", true},
    {"get_tx_proof", {"x", addr}, state::plain, "Error: failed to parse txid\n", true},
    {"get_tx_proof", {txid, "no-address"}, state::plain, "Error: failed to parse address\n", true},
    {"check_tx_proof", {txid, addr}, state::plain,
     "Error: usage: check_tx_proof <txid> <address> <signature_file> [<message>]\n", true},
    {"get_spend_proof", {txid}, state::background_syncing,
     "Error: background syncing wallet cannot get spend proof\n", false},
    {"get_spend_proof", {}, state::watch_only, "Error: usage: get_spend_proof <txid> [<message>]\n", true},
    {"get_spend_proof", {txid}, state::watch_only, "Error: wallet is watch-only and cannot generate the proof\n",
     true},
    {"get_spend_proof", {"x"}, state::plain, "Error: failed to parse txid\n", true},
    {"check_spend_proof", {txid}, state::background_syncing,
     "Error: usage: check_spend_proof <txid> <signature_file> [<message>]\n", true},
    {"check_spend_proof", {"x", "file"}, state::background, "Error: failed to parse txid\n", true},
    {"get_reserve_proof", {"all"}, state::background, "Error: background wallet cannot get reserve proof\n", false},
    {"get_reserve_proof", {}, state::watch_only, "Error: usage: get_reserve_proof (all|<amount>) [<message>]\n",
     true},
    {"get_reserve_proof", {"all", "m", "x"}, state::plain,
     "Error: usage: get_reserve_proof (all|<amount>) [<message>]\n", true},
    {"get_reserve_proof", {"ALL"}, state::watch_only,
     "Error: The reserve proof can be generated only by a full wallet\n", true},
    {"get_reserve_proof", {"all"}, state::multisig,
     "Error: The reserve proof can be generated only by a full wallet\n", true},
    {"get_reserve_proof", {"ALL"}, state::plain, "Error: amount is wrong: ALL\n", true},
    {"get_reserve_proof", {"1.5x", "m"}, state::plain, "Error: amount is wrong: 1.5x\n", true},
    // The daemon comes before the password; the rig's engine was never given one.
    {"get_reserve_proof", {"1.5", "m"}, state::plain, "Error: wallet is not initialized\n", true},
    {"check_reserve_proof", {addr}, state::background,
     "Error: usage: check_reserve_proof <address> <signature_file> [<message>]\n", true},
    {"check_reserve_proof", {addr, "f", "m", "x"}, state::plain,
     "Error: usage: check_reserve_proof <address> <signature_file> [<message>]\n", true},
    {"check_reserve_proof", {sub, "no-such-file"}, state::plain, "Error: wallet is not initialized\n", true},
    {"sign", {"f"}, state::background, "Error: background wallet cannot sign\n", false},
    {"sign", {}, state::plain,
     "Error: usage: sign [<account_index>,<address_index>] [--spend|--view] <filename>\n", true},
    {"sign", {"a", "b", "c", "d"}, state::plain,
     "Error: usage: sign [<account_index>,<address_index>] [--spend|--view] <filename>\n", true},
    {"sign", {"f"}, state::watch_only, "Error: wallet is watch-only and cannot sign\n", true},
    {"sign", {"f"}, state::multisig, "Error: This wallet is multisig and cannot sign\n", true},
    {"sign", {"--view", "1;2", "f"}, state::plain,
     "Error: Invalid subaddress index format, and not a signature type: 1;2\n", true},
    {"sign", {"--view", "no-such-file"}, state::plain, "Error: failed to read file no-such-file\n", true},
    {"verify", {"f", addr}, state::background, "Error: usage: verify <filename> <address> <signature>\n", true},
    {"verify", {"no-such-file", addr, "SigV2"}, state::plain, "Error: failed to read file no-such-file\n", true},
  };
  for (const refusal& r : rows)
  {
    tools::vivero2::test_view::is_background_wallet(rig.w()) = r.wallet == state::background;
    tools::vivero2::test_view::background_syncing(rig.w()) = r.wallet == state::background_syncing;
    tools::vivero2::test_view::watch_only(rig.w()) = r.wallet == state::watch_only;
    tools::vivero2::test_view::multisig(rig.w()) = r.wallet == state::multisig;
    bool result = !r.result;
    EXPECT_EQ(r.printed, rig.run(r.name, r.args, &result)) << r.name << " " << r.args.size();
    EXPECT_EQ(r.result, result) << r.name;
  }
  tools::vivero2::test_view::is_background_wallet(rig.w()) = false;
  tools::vivero2::test_view::background_syncing(rig.w()) = false;
  tools::vivero2::test_view::watch_only(rig.w()) = false;
  tools::vivero2::test_view::multisig(rig.w()) = false;
  EXPECT_TRUE(rig.passwords.empty());
}

TEST(proof_commands, files_signed_and_verified)
{
  shell_test::engine_rig rig;
  shell_test::engine_rig other;
  const std::string file = rig.dir.path + "/message";
  {
    std::ofstream out(file, std::ios::binary);
    out << std::string("two\nlines\0and a nul", 18);
  }
  const auto nettype = rig.w().nettype();
  const std::string addr = rig.w().get_account().get_public_address_str(nettype);
  const std::string sub = zazorededa::get_account_address_as_str(nettype, true, rig.w().get_subaddress({0, 1}));
  struct row
  {
    std::vector<std::string> options;
    std::string address;
    const char* kind;
  };
  const std::vector<row> rows = {
    {{}, addr, "spend key"},
    {{"--view"}, addr, "view key"},
    {{"0,1"}, sub, "spend key"},
    {{"--spend", " 0, 1junk"}, sub, "spend key"},
    {{"--view", "0,1"}, sub, "view key"},
    {{"--view", "--spend"}, addr, "spend key"},
  };
  for (const row& r : rows)
  {
    std::vector<std::string> args = r.options;
    args.push_back(file);
    rig.passwords = {"pw"};
    const std::string printed = rig.run("sign", args);
    ASSERT_EQ(0u, printed.find("SigV2")) << printed;
    ASSERT_EQ(94u, printed.size()) << printed;
    const std::string sig = printed.substr(0, 93);
    // Verified by a wallet holding none of these keys.
    EXPECT_EQ("Good signature from " + r.address + " with " + r.kind + "\n",
              other.run("verify", {file, r.address, sig}));
    const std::string wrong = r.address == addr ? sub : addr;
    EXPECT_EQ("Error: Bad signature from " + wrong + "\n", other.run("verify", {file, wrong, sig}));
  }
  EXPECT_EQ("Error: failed to parse address\n", other.run("verify", {file, "no-address", "SigV2"}));
  // A wrong password ends the command with nothing more printed.
  rig.passwords = {"wrong"};
  EXPECT_EQ("Error: invalid password\n", rig.run("sign", {file}));
}
} // namespace
