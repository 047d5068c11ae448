// The key-image export and import commands over a real offline engine: the order of their
// refusals, the grammar of "all", the overwrite checks and the lines of both outcomes.
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine_shell_support.h"

// A namespace of its own: the suites compiled in the same unit have helpers of the same names.
namespace key_image_commands_cases {
namespace {

enum class state
{
  plain,
  device,
  background,
  watch_only,
  untrusted,
};

struct row
{
  const char* name;
  std::vector<std::string> args;
  state wallet;
  std::string printed;
  bool result;
};

// Runs the command from dir, so that relative names land there.
std::string run_in(shell_test::engine_rig& rig, const row& r, bool& result)
{
  const std::filesystem::path before = std::filesystem::current_path();
  std::filesystem::current_path(rig.dir.path);
  const std::string out = rig.run(r.name, r.args, &result);
  std::filesystem::current_path(before);
  return out;
}

TEST(key_image_commands, refusals_grammar_and_outcomes)
{
  shell_test::engine_rig rig;
  const std::string usage_export = "Error: usage: export_key_images [all] <filename>\n";
  const std::string usage_import = "Error: usage: import_key_images <filename>\n";
  const std::string keys_file = rig.path + ".keys";
  const std::string nowhere = rig.dir.path + "/no/such/folder/images";
  const std::vector<row> rows = {
    // The device check comes before the background refusal.
    {"export_key_images", {"f"}, state::device, "Error: command not supported by HW wallet\n", true},
    {"export_key_images", {"f"}, state::background, "Error: background wallet cannot export key images\n", false},
    {"export_key_images", {"f"}, state::watch_only, "Error: wallet is watch-only and cannot export key images\n",
     true},
    {"export_key_images", {}, state::plain, usage_export, true},
    {"export_key_images", {"every", "f"}, state::plain, usage_export, true},
    {"export_key_images", {"all", "f", "g"}, state::plain, usage_export, true},
    {"export_key_images", {keys_file}, state::plain,
     "Error: File " + keys_file + " likely stores wallet private keys! Use a different file name.\n", true},
    {"export_key_images", {"all", nowhere}, state::plain, "Error: failed to save file " + nowhere + "\n", true},
    // A single word is the file name, even "all".
    {"export_key_images", {"all"}, state::plain, "Signed key images exported to all\n", true},
    {"export_key_images", {"all", "images"}, state::plain, "Signed key images exported to images\n", true},
    {"import_key_images", {"images"}, state::device, "Error: command not supported by HW wallet\n", true},
    {"import_key_images", {"images"}, state::background, "Error: background wallet cannot import key images\n",
     false},
    // The trusted-daemon refusal comes before the argument count.
    {"import_key_images", {}, state::untrusted,
     "Error: this command requires a trusted daemon. Enable with --trusted-daemon\n", true},
    {"import_key_images", {}, state::plain, usage_import, true},
    {"import_key_images", {"a", "b"}, state::plain, usage_import, true},
    {"import_key_images", {"missing"}, state::plain, "Error: Failed to import key images: failed to read file missing\n",
     true},
    {"import_key_images", {"images"}, state::watch_only,
     "Signed key images imported to height 0, 0.00000000 spent, 0.00000000 unspent\n", true},
  };
  for (const row& r : rows)
  {
    SCOPED_TRACE(std::string(r.name) + " " + (r.args.empty() ? "" : r.args.back()));
    // The keys stay in software; the wallet only says they are on a device.
    rig.w().init_type(r.wallet == state::device ? hw::device::LEDGER : hw::device::SOFTWARE);
    tools::vivero2::test_view::is_background_wallet(rig.w()) = r.wallet == state::background;
    tools::vivero2::test_view::watch_only(rig.w()) = r.wallet == state::watch_only;
    rig.w().set_trusted_daemon(r.wallet != state::untrusted);
    rig.passwords = {"pw"};
    const int pauses = rig.shell.pauses;
    bool result = !r.result;
    const std::string out = run_in(rig, r, result);
    EXPECT_EQ(r.printed, out);
    EXPECT_EQ(r.result, result);
    // Only what reaches the engine pauses the idle thread.
    const bool reached = out.rfind("Signed key images", 0) == 0 || out.find("failed to save") != std::string::npos ||
                         out.find("Failed to import") != std::string::npos;
    EXPECT_EQ(reached, rig.shell.pauses > pauses) << out;
  }
  tools::vivero2::test_view::is_background_wallet(rig.w()) = false;
  tools::vivero2::test_view::watch_only(rig.w()) = false;
  EXPECT_TRUE(std::filesystem::exists(rig.dir.path + "/all"));

  // An engine failure is its own line and is logged.
  tools::transfer_details bogus;
  bogus.m_tx.edit([&](zazorededa::transaction_prefix& p) {
    p.vout.emplace_back();
    p.vout.back().target = zazorededa::txout_to_key{};
  });
  tools::vivero2::test_view::transfers(rig.w()).push_back(bogus);
  rig.passwords = {"pw"};
  EXPECT_EQ("Error: Error exporting key images: Public key wasn't found in the transaction extra\n",
            rig.run("export_key_images", {"all", rig.dir.path + "/never_written"}));
  tools::vivero2::test_view::transfers(rig.w()).clear();
  EXPECT_FALSE(std::filesystem::exists(rig.dir.path + "/never_written"));
}

} // namespace
} // namespace key_image_commands_cases
