// What the console shell needs of the wallet engine and of the commands that the
// engine side carries out. The shell owns one backend; the wallet lifecycle,
// spending and multisig-messaging code implement it (commands/backend.h).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <boost/shared_ptr.hpp>

#include "crypto/crypto_types.h"
#include "orvik/scope_leave_handler.h"
#include "orvik/wipeable_string.h"
#include "wallet/engine/background_sync_type.h"
#include "wallet/engine/wallet_callback.h"
#include "zazorededa_basic/zazorededa_config.h"

namespace boost {
namespace program_options {
class variables_map;
}
} // namespace boost

namespace zazorededa {

// A guard that undoes its scope's changes when the last copy goes.
typedef boost::shared_ptr<orvik::misc_utils::call_befor_die_base> scope_guard;

// The shell's side, for backend code that runs inside a command or a callback.
class shell_context
{
public:
  virtual ~shell_context() = default;

  // Pauses the idle thread's work until the returned guard goes. Never nest.
  virtual scope_guard idle_pause_scope() = 0;
  // Marks a refresh started by a command, so that SIGINT stops the refresh, not the shell.
  virtual scope_guard manual_refresh_scope() = 0;
  // When a command finds the daemon link held (the engine's daemon lock, at any of its
  // requests): an automatic refresh that holds it is stopped and its request abandoned, so
  // that the command's own goes out at once. Does nothing on any other thread than the
  // console's (the idle thread, the refresh's workers) nor inside a pause.
  virtual void claim_daemon_link() {}
  virtual bool locked() const = 0;
  virtual bool auto_refresh_enabled() const = 0;
  // Clears the idle thread's refresh flag at once.
  virtual void stop_auto_refresh() = 0;
  // Sets the flag under the idle mutex and wakes the idle thread once.
  virtual void publish_auto_refresh(bool enabled) = 0;
  virtual bool rpc_payment_mining_suspended() const = 0;
  virtual std::uint32_t current_subaddress_account() const = 0;
  virtual void set_current_subaddress_account(std::uint32_t account) = 0;
  virtual void print_prompt() = 0;
  // Set around the idle thread's refresh; the event lines then redraw the prompt.
  virtual void set_auto_refresh_running(bool running) = 0;
  // Restarts the inactivity-lock clock.
  virtual void note_activity() = 0;
  // Who receives the engine's events while a wallet is open.
  virtual tools::i_vivero2_callback* event_receiver() = 0;
  // How many scanned blocks the engine has reported so far (those that replaced detached
  // ones included; ids fetched without their blocks not).
  virtual std::uint64_t scanned_blocks_reported() const { return 0; }
  // The help command with these words ("help mms send" is {"mms", "send"}).
  virtual void show_help(const std::vector<std::string>& words) {}
  // Whether standard output is a terminal: lines that a carriage return overwrites in
  // place are written only there, since in a file they run into the next line.
  virtual bool stdout_is_terminal() const { return true; }
};

struct password_answer
{
  // Set when the right password was given.
  std::optional<orvik::wipeable_string> password;
  // Standard input ended: asking again can never succeed.
  bool input_closed = false;
};

class shell_backend
{
public:
  virtual ~shell_backend() = default;

  // Opens, creates or restores the wallet that the options name; false after printing why.
  // electrum_seed holds the seed option's text; the shell wipes it afterwards.
  virtual bool init(const boost::program_options::variables_map& vm, orvik::wipeable_string& electrum_seed,
                    shell_context& shell) = 0;
  virtual bool has_wallet() const = 0;
  // De-initialises and stores the open wallet; false after printing why.
  virtual bool close() = 0;

  virtual bool try_connect_to_daemon(bool silent) = 0;
  // The daemon's chain height; err says why when it could not be read.
  virtual std::uint64_t get_daemon_blockchain_height(std::string& err) = 0;
  // Decrypts an 8-byte payment id with the transaction key and the view key, through the
  // key device; false when the device refused.
  virtual bool decrypt_payment_id(crypto::hash8& payment_id, const crypto::public_key& tx_pub_key) = 0;
  // The refresh when the console loop starts (from height 0, no reset).
  virtual void initial_refresh() = 0;

  // Idle-thread checks; each handles its own failures.
  virtual void check_refresh() = 0;
  virtual void check_mms() = 0;
  virtual void check_rpc_payment() = 0;

  // Makes a refresh or message exchange under way return at its next check.
  virtual void stop() = 0;
  // Ctrl-C during a command refresh: stops the engine as stop() does, and the command's
  // refresh reports itself stopped, also when it was still waiting to begin.
  virtual void interrupt_refresh() = 0;
  // Requests go out to the daemon again after interrupt_refresh() or
  // abort_daemon_requests() ended them.
  virtual void resume_daemon_requests() {}
  // The daemon request in flight ends at once and later ones fail at once, until
  // resume_daemon_requests(); nothing else is marked.
  virtual void abort_daemon_requests() {}
  // Ctrl-C outside a refresh, which ends the shell: the engine stops, the request in flight
  // ends and none goes out again; a connection check it ended says nothing of the daemon.
  virtual void abandon_daemon_requests() {}
  // Whether abandon_daemon_requests() was called: the shell is ending.
  virtual bool daemon_abandoned() const { return false; }
  // Run by a thread that finds the daemon link held by another, before it waits for it;
  // an empty one removes it.
  virtual void set_daemon_link_wait_handler(std::function<void()> handler) {}

  // Prompt: address text of subaddress (account, 0), daemon answers, scanned to its height.
  virtual std::string address_text(std::uint32_t account) = 0;
  virtual bool check_connection() = 0;
  virtual bool is_synced() = 0;

  // Settings.
  virtual bool offline() const = 0;
  virtual bool auto_refresh() const = 0;
  virtual std::uint32_t inactivity_lock_timeout() const = 0;
  virtual bool show_wallet_name_when_locked() const = 0;
  virtual bool is_background_wallet() const = 0;
  virtual tools::BackgroundSyncType background_sync() const = 0;
  virtual bool is_background_syncing() const = 0;
  virtual network_type nettype() const = 0;
  virtual std::string wallet_file() const = 0;

  virtual void start_background_sync() = 0;
  virtual void stop_background_sync(const orvik::wipeable_string& password) = 0;
  // Prompts for the password that unlocks the console and checks it.
  virtual password_answer get_and_verify_password() = 0;
  // For a one-shot command, which has no console to ask on: the password the wallet was
  // opened or made with. Nothing in an interactive session.
  virtual std::optional<orvik::wipeable_string> one_shot_password() const { return std::nullopt; }

  virtual std::uint64_t bytes_sent() const = 0;
  virtual std::uint64_t bytes_received() const = 0;

  // A console command that the engine side carries out, with the words after its name.
  virtual bool run_command(const std::string& name, const std::vector<std::string>& args) = 0;
};

} // namespace zazorededa
