// The output export and import commands over a real offline engine: the order of their
// refusals and their grammar as one table, a file written and read back in both export
// formats, and the export killed before each of its file steps.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "crypto/crypto.h"
#include "wallet/engine/keys_unlocker.h"
#include "zurezudozaza/engine_shell_support.h"

namespace outputs_commands_test {

namespace {
std::string read_file(const std::string& path)
{
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void write_file(const std::string& path, const std::string& bytes)
{
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

enum class state
{
  plain,
  device,
  background,
  background_syncing,
  watch_only,
};

void put(shell_test::engine_rig& rig, state s)
{
  rig.w().init_type(s == state::device ? hw::device::LEDGER : hw::device::SOFTWARE);
  tools::vivero2::test_view::is_background_wallet(rig.w()) = s == state::background;
  tools::vivero2::test_view::background_syncing(rig.w()) = s == state::background_syncing;
  tools::vivero2::test_view::watch_only(rig.w()) = s == state::watch_only;
}

// Two outputs of the rig's own account, imported as a wallet that never met a node does.
void give_outputs(shell_test::engine_rig& rig)
{
  const zazorededa::account_keys& keys = rig.w().get_account().get_keys();
  std::vector<tools::exported_transfer_details> records;
  for (std::uint64_t index : {0, 3})
  {
    crypto::public_key tx_pub;
    crypto::secret_key tx_sec;
    crypto::generate_keys(tx_pub, tx_sec);
    crypto::key_derivation d;
    ASSERT_TRUE(crypto::generate_key_derivation(keys.m_account_address.m_view_public_key, tx_sec, d));
    tools::exported_transfer_details e;
    ASSERT_TRUE(crypto::derive_public_key(d, index, keys.m_account_address.m_spend_public_key, e.m_pubkey));
    e.m_tx_pubkey = tx_pub;
    e.m_internal_output_index = index;
    e.m_amount = 1000 + index;
    records.push_back(e);
  }
  // The rig keeps its keys encrypted in memory, as the shell does between commands.
  tools::wallet_keys_unlocker unlocked(rig.w(), true, orvik::wipeable_string("pw"));
  ASSERT_EQ(2u, rig.w().import_outputs(tools::exported_outputs_t{0, 2, records}));
}
} // namespace

TEST(outputs_commands, refusals_and_grammar_in_order)
{
  shell_test::engine_rig rig;
  const std::string dir = rig.dir.path;
  write_file(dir + "/w2.keys", "keys");
  write_file(dir + "/not_an_export", "Pellar output expor");
  const std::string export_usage = "Error: usage: export_outputs [all] <filename>\n";
  const std::string import_usage = "Error: usage: import_outputs <filename>\n";
  struct row
  {
    const char* name;
    std::vector<std::string> args;
    state wallet;
    std::string printed;
    bool result;
  };
  const std::vector<row> rows = {
    // The device comes first, then the background, then the words.
    {"export_outputs", {}, state::device, "Error: command not supported by HW wallet\n", true},
    {"export_outputs", {dir + "/x"}, state::background, "Error: background wallet cannot export outputs\n", false},
    {"export_outputs", {}, state::background_syncing, "Error: background syncing wallet cannot export outputs\n",
     false},
    {"export_outputs", {}, state::plain, export_usage, true},
    {"export_outputs", {dir + "/a", dir + "/b"}, state::plain, export_usage, true},
    {"export_outputs", {"all", dir + "/a", dir + "/b"}, state::plain, export_usage, true},
    {"export_outputs", {"All", dir + "/a"}, state::plain, export_usage, true},
    {"export_outputs", {"all", dir + "/w2.keys"}, state::plain,
     "Error: File " + dir + "/w2.keys likely stores wallet private keys! Use a different file name.\n", true},
    {"export_outputs", {dir + "/no such folder/x"}, state::plain,
     "Error: failed to save file " + dir + "/no such folder/x\n", true},
    // Exporting is what a view-only wallet is for.
    {"export_outputs", {dir + "/from_view_only"}, state::watch_only, "Outputs exported to " + dir + "/from_view_only\n",
     true},
    {"import_outputs", {}, state::device, "Error: command not supported by HW wallet\n", true},
    {"import_outputs", {dir + "/x"}, state::background, "Error: background wallet cannot import outputs\n", false},
    {"import_outputs", {}, state::background_syncing, "Error: background syncing wallet cannot import outputs\n",
     false},
    {"import_outputs", {}, state::plain, import_usage, true},
    {"import_outputs", {"all", dir + "/from_view_only"}, state::plain, import_usage, true},
    {"import_outputs", {dir + "/missing"}, state::plain, "Error: failed to read file " + dir + "/missing\n", true},
    {"import_outputs", {dir + "/not_an_export"}, state::plain,
     "Error: Failed to import outputs " + dir + "/not_an_export: Bad magic from outputs\n", true},
    {"import_outputs", {dir + "/from_view_only"}, state::plain, "0 outputs imported\n", true},
  };
  for (const row& r : rows)
  {
    put(rig, r.wallet);
    rig.passwords = {"pw"};
    bool result = !r.result;
    EXPECT_EQ(r.printed, rig.run(r.name, r.args, &result)) << r.name << " " << r.args.size();
    EXPECT_EQ(r.result, result) << r.name;
  }
  put(rig, state::plain);
  EXPECT_FALSE(std::filesystem::exists(dir + "/a"));
  EXPECT_EQ("keys", read_file(dir + "/w2.keys"));

  // A lone "all" is the file's name.
  const std::filesystem::path here = std::filesystem::current_path();
  std::filesystem::current_path(dir);
  rig.passwords = {"pw"};
  EXPECT_EQ("Outputs exported to all\n", rig.run("export_outputs", {"all"}));
  std::filesystem::current_path(here);
  EXPECT_EQ(0u, read_file(dir + "/all").find("Pellar output export\004"));

  // A wrong password ends the command after the prompt's own message; nothing is written.
  rig.passwords = {"wrong"};
  const std::string out = rig.run("export_outputs", {dir + "/wrong_password"});
  EXPECT_EQ(std::string::npos, out.find("Outputs exported to"));
  EXPECT_FALSE(std::filesystem::exists(dir + "/wrong_password"));
}

TEST(outputs_commands, an_ascii_export_reads_back_as_a_binary_one)
{
  shell_test::engine_rig rig;
  give_outputs(rig);
  const std::string dir = rig.dir.path;
  rig.w().m_confirm_export_overwrite = false;
  for (const auto format : {tools::vivero2::Binary, tools::vivero2::Ascii})
  {
    SCOPED_TRACE(static_cast<int>(format));
    rig.w().m_export_format = format;
    const std::string file = dir + "/outputs_" + std::to_string(static_cast<int>(format));
    rig.passwords = {"pw"};
    EXPECT_EQ("Outputs exported to " + file + "\n", rig.run("export_outputs", {"all", file}));
    const std::string bytes = read_file(file);
    if (format == tools::vivero2::Ascii)
      EXPECT_EQ(0u, bytes.find("-----BEGIN PellarAsciiDataV1-----\n"));
    else
      EXPECT_EQ(0u, bytes.find("Pellar output export\004"));
    EXPECT_EQ(0600u, static_cast<unsigned>(std::filesystem::status(file).permissions() &
                                           std::filesystem::perms::mask));
    rig.passwords = {"pw"};
    EXPECT_EQ("2 outputs imported\n", rig.run("import_outputs", {file}));
  }
  rig.w().m_export_format = tools::vivero2::Binary;
}

TEST(outputs_export_crash, an_export_killed_before_any_file_step_leaves_the_old_file_or_the_new)
{
  ASSERT_NE(::dlsym(RTLD_DEFAULT, "tavrel_fsync_shim_loaded"), nullptr)
    << "the fsync fault shim is not preloaded (run through ctest)";
  shell_test::engine_rig rig;
  give_outputs(rig);
  rig.w().m_confirm_export_overwrite = false;
  const std::string path = rig.dir.path + "/killed_outputs";
  const std::string old_content = "an older export\n";
  bool finished = false;
  int step = 1;
  for (; step < 50 && !finished; ++step)
  {
    SCOPED_TRACE("killed before file step " + std::to_string(step));
    write_file(path, old_content);
    rig.passwords = {"pw"};
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0)
    {
      ::setenv("TAVREL_KILL_AT_CALL", std::to_string(step).c_str(), 1);
      testing::internal::CaptureStdout();
      rig.backend.run_command("export_outputs", {"all", path});
      ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(pid, ::waitpid(pid, &status, 0));
    finished = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    ASSERT_TRUE(finished || (WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)) << "status " << status;
    const std::string now = read_file(path);
    if (now == old_content)
    {
      EXPECT_FALSE(finished);
      continue;
    }
    // Otherwise the whole new export: its signature covers every byte.
    tools::wallet_keys_unlocker unlocked(rig.w(), true, orvik::wipeable_string("pw"));
    EXPECT_EQ(2u, rig.w().import_outputs_from_str(now));
  }
  EXPECT_TRUE(finished);
  EXPECT_GT(step, 3) << "an export has more file steps than that";
}

} // namespace outputs_commands_test
