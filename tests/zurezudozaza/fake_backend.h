// A scripted backend: settings are plain fields, calls are counted, passwords come
// from a queue (an empty queue means input ended).
#pragma once

#include <atomic>
#include <deque>
#include <functional>
#include <map>
#include <stdexcept>
#include <string>

#include "zurezudozaza/shell_backend.h"

namespace test_shell {

struct fake_backend : zazorededa::shell_backend
{
  bool wallet = true;
  std::uint32_t timeout = 0;
  bool background_wallet = false;
  tools::BackgroundSyncType sync = tools::BackgroundSyncOff;
  std::string right_password = "secret";
  std::deque<std::string> answers;
  bool throw_on_stop_sync = false;

  std::atomic<int> stops{0}, interrupts{0}, resumes{0}, refresh_checks{0}, mms_checks{0}, rpc_checks{0};
  std::atomic<int> aborts{0}, abandons{0};
  // The daemon link as the real backend keeps it: aborted until resumed, for good once abandoned.
  std::atomic<bool> link_aborted{false}, link_abandoned{false};
  // Runs inside check_refresh(), on the idle thread with its mutex held.
  std::function<void()> during_refresh_check;
  std::atomic<int> password_prompts{0}, sync_starts{0}, sync_stops{0}, closes{0};
  std::map<std::string, int> commands_run;
  std::function<void()> on_command;

  bool init(const boost::program_options::variables_map&, orvik::wipeable_string& seed,
            zazorededa::shell_context&) override
  {
    return wallet;
  }
  bool has_wallet() const override { return wallet; }
  bool close() override
  {
    ++closes;
    return true;
  }
  bool try_connect_to_daemon(bool) override { return true; }
  std::uint64_t daemon_height = 0;
  std::string daemon_height_error;
  std::atomic<int> height_queries{0};
  std::uint64_t get_daemon_blockchain_height(std::string& err) override
  {
    ++height_queries;
    err = daemon_height_error;
    return daemon_height;
  }
  // Stands in for the device: XOR with the first byte of the transaction key.
  bool decrypt_payment_id(crypto::hash8& payment_id, const crypto::public_key& tx_pub_key) override
  {
    for (std::size_t i = 0; i < sizeof(payment_id); ++i)
      payment_id.data[i] ^= tx_pub_key.data[0];
    return true;
  }
  void initial_refresh() override {}
  void check_refresh() override
  {
    ++refresh_checks;
    if (during_refresh_check)
      during_refresh_check();
  }
  void check_mms() override { ++mms_checks; }
  void check_rpc_payment() override { ++rpc_checks; }
  void stop() override { ++stops; }
  // Runs inside interrupt_refresh().
  std::function<void()> during_interrupt;
  void interrupt_refresh() override
  {
    ++interrupts;
    stop();
    link_aborted = true;
    if (during_interrupt)
      during_interrupt();
  }
  void resume_daemon_requests() override
  {
    ++resumes;
    if (!link_abandoned)
      link_aborted = false;
  }
  void abort_daemon_requests() override
  {
    ++aborts;
    link_aborted = true;
  }
  // Runs inside abandon_daemon_requests(), once the link is abandoned: where a command that
  // a stalled request held goes on.
  std::function<void()> during_abandon;
  void abandon_daemon_requests() override
  {
    ++abandons;
    stop();
    link_abandoned = true;
    link_aborted = true;
    if (during_abandon)
      during_abandon();
  }
  // Runs inside daemon_abandoned(): the first look of a Ctrl-C's decision, among others.
  std::function<void()> during_abandoned_check;
  bool daemon_abandoned() const override
  {
    if (during_abandoned_check)
      during_abandoned_check();
    return link_abandoned;
  }
  std::string address_text(std::uint32_t) override { return "TVRLabcdefgh"; }
  bool check_connection() override { return true; }
  bool is_synced() override { return true; }
  bool offline() const override { return false; }
  bool auto_refresh() const override { return true; }
  std::uint32_t inactivity_lock_timeout() const override { return timeout; }
  bool show_wallet_name_when_locked() const override { return false; }
  bool is_background_wallet() const override { return background_wallet; }
  tools::BackgroundSyncType background_sync() const override { return sync; }
  bool is_background_syncing() const override { return false; }
  zazorededa::network_type nettype() const override { return zazorededa::MAINNET; }
  std::string wallet_file() const override { return "w"; }
  void start_background_sync() override { ++sync_starts; }
  void stop_background_sync(const orvik::wipeable_string&) override
  {
    ++sync_stops;
    if (throw_on_stop_sync)
    {
      throw_on_stop_sync = false;
      throw std::runtime_error("wrong password");
    }
  }
  zazorededa::password_answer get_and_verify_password() override
  {
    ++password_prompts;
    zazorededa::password_answer a;
    if (answers.empty())
    {
      a.input_closed = true;
      return a;
    }
    const std::string given = answers.front();
    answers.pop_front();
    if (given == right_password)
      a.password = orvik::wipeable_string(given.data(), given.size());
    return a;
  }
  std::uint64_t bytes_sent() const override { return 1234; }
  std::uint64_t bytes_received() const override { return 56789; }
  bool run_command(const std::string& name, const std::vector<std::string>&) override
  {
    ++commands_run[name];
    if (name == "status" && on_command)
    {
      on_command();
      return true;
    }
    if (name == "balance")
      return true;
    if (name == "refresh")
      throw std::runtime_error("daemon went away");
    return true;
  }
};

} // namespace test_shell
