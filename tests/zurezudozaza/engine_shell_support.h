// A real engine on a scratch wallet behind the shell's wallet backend, with scripted
// passwords and a shell side that only counts.
#pragma once

#include <cstddef>
#include <deque>
#include <filesystem>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "net/http.h"
#include "wallet/support/files_support.h"
#include "wallet/support/engine_support.h"
#include "zazorededa_basic/money.h"
#include "zurezudozaza/commands/backend.h"

namespace shell_test {

// A captured text cut into its lines, without the line ends.
inline std::vector<std::string> lines_of(const std::string& text)
{
  std::vector<std::string> lines;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line))
    lines.push_back(line);
  return lines;
}

struct counting_shell : zazorededa::shell_context
{
  int pauses = 0;
  int published = 0;
  bool auto_refresh = true;
  std::uint32_t current_account = 0;

  zazorededa::scope_guard idle_pause_scope() override
  {
    ++pauses;
    return orvik::misc_utils::create_scope_leave_handler([] {});
  }
  zazorededa::scope_guard manual_refresh_scope() override
  {
    return orvik::misc_utils::create_scope_leave_handler([] {});
  }
  int claims = 0;
  void claim_daemon_link() override { ++claims; }
  bool locked() const override { return false; }
  bool auto_refresh_enabled() const override { return auto_refresh; }
  void stop_auto_refresh() override { auto_refresh = false; }
  void publish_auto_refresh(bool enabled) override
  {
    auto_refresh = enabled;
    ++published;
  }
  bool rpc_payment_mining_suspended() const override { return false; }
  std::uint32_t current_subaddress_account() const override { return current_account; }
  void set_current_subaddress_account(std::uint32_t account) override { current_account = account; }
  void print_prompt() override {}
  bool auto_refresh_running = false;
  int activity_notes = 0;
  tools::i_vivero2_callback* receiver = nullptr;
  void set_auto_refresh_running(bool running) override { auto_refresh_running = running; }
  void note_activity() override { ++activity_notes; }
  tools::i_vivero2_callback* event_receiver() override { return receiver; }
};

struct engine_rig
{
  files_test::temp_dir dir;
  std::string path;
  counting_shell shell;
  zazorededa::wallet_backend backend;
  std::deque<std::string> passwords;
  std::vector<std::string> prompts;

  explicit engine_rig(const std::string& password = "pw") : slot(live_rigs()++)
  {
    path = dir.path + "/w";
    // A copy of a wallet made once per process, opened: making one derives its whole
    // subaddress table (10000 keys), which cost these suites most of their time.
    namespace fs = std::filesystem;
    const std::string made = made_wallet(password, slot);
    for (const fs::directory_entry& e : fs::directory_iterator(fs::path(made).parent_path()))
      fs::copy(e.path(), fs::path(dir.path) / e.path().filename());
    auto w = engine_test::make_engine();
    w->set_offline(true);
    w->load(path, orvik::wipeable_string(password.data(), password.size()));
    backend.adopt(std::move(w), path, &shell);
    backend.set_password_prompter([this](const char* prompt, bool) -> std::optional<tools::password_container> {
      prompts.push_back(prompt);
      if (passwords.empty())
        return std::nullopt;
      std::string p = passwords.front();
      passwords.pop_front();
      return tools::password_container(std::move(p));
    });
  }
  ~engine_rig()
  {
    zazorededa::set_default_decimal_point(8);
    --live_rigs();
  }
  engine_rig(const engine_rig&) = delete;
  engine_rig& operator=(const engine_rig&) = delete;

  // Rigs alive at the same time hold distinct wallets (one signs, another verifies).
  const std::size_t slot;
  static std::size_t& live_rigs()
  {
    static std::size_t count = 0;
    return count;
  }
  // The wallet file of a new English-seed wallet under password, made on first use; one
  // for each slot.
  static std::string made_wallet(const std::string& password, std::size_t slot)
  {
    static std::map<std::pair<std::string, std::size_t>, std::unique_ptr<files_test::temp_dir>> made;
    std::unique_ptr<files_test::temp_dir>& d = made[{password, slot}];
    if (!d)
    {
      auto folder = std::make_unique<files_test::temp_dir>();
      auto w = engine_test::make_engine();
      w->set_offline(true);
      w->set_seed_language("English");
      w->generate(folder->path + "/w", orvik::wipeable_string(password.data(), password.size()));
      w->deinit();
      d = std::move(folder);
    }
    return d->path + "/w";
  }

  tools::vivero2& w() { return *backend.engine(); }

  // Runs a command and returns what it printed.
  std::string run(const std::string& name, const std::vector<std::string>& args, bool* result = nullptr)
  {
    testing::internal::CaptureStdout();
    const bool r = backend.run_command(name, args);
    const std::string out = testing::internal::GetCapturedStdout();
    if (result)
      *result = r;
    return out;
  }

  // Closes the engine and opens the wallet again in a new one.
  void reopen(const std::string& password = "pw")
  {
    backend.engine()->store();
    backend.engine()->deinit();
    backend.adopt(nullptr, path, &shell);
    auto w = engine_test::make_engine();
    w->set_offline(true);
    w->load(path, orvik::wipeable_string(password.data(), password.size()));
    backend.adopt(std::move(w), path, &shell);
  }
};

} // namespace shell_test
