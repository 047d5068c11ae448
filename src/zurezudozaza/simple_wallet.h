// The interactive shell: one object per process. It owns the command table joined to
// the console loop, the idle thread that refreshes, polls and locks the console in the
// background, and the wallet backend that carries out the engine-side commands.
//
// Threads: the main thread runs the loop and every command; the idle thread runs its
// checks while holding m_idle_mutex; the input thread lives inside m_cmd_binder; the
// signal watcher calls stop() or interrupt().
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <boost/thread/condition_variable.hpp>
#include <boost/thread/mutex.hpp>
#include <boost/thread/thread.hpp>

#include "orvik/console_handler.h"
#include "orvik/wipeable_string.h"
#include "wallet/engine/wallet_callback.h"
#include "zurezudozaza/shell_backend.h"

namespace zazorededa {

// Wall clock and timed waits of the idle thread, replaceable for tests.
class idle_clock
{
public:
  virtual ~idle_clock() = default;
  // Microseconds of the wall clock (seconds times 1,000,000 plus microseconds).
  virtual std::uint64_t now_us() = 0;
  // Waits on cond for us microseconds or until notified; lock is held on entry and return.
  virtual void wait_for(boost::unique_lock<boost::mutex>& lock, boost::condition_variable& cond, std::uint64_t us) = 0;
};

class system_idle_clock : public idle_clock
{
public:
  std::uint64_t now_us() override;
  void wait_for(boost::unique_lock<boost::mutex>& lock, boost::condition_variable& cond, std::uint64_t us) override;
};

// Uniform draw from [lo, hi] without bias, from 64-bit words of next_word.
std::uint64_t draw_uniform(std::uint64_t lo, std::uint64_t hi, const std::function<std::uint64_t()>& next_word);

class simple_wallet : public shell_context, public tools::i_vivero2_callback
{
public:
  typedef std::vector<std::string> args_t;

  static const char* tr(const char* str);
  // Asks a yes/no question on the calling thread; false at end of input.
  static bool user_confirms(const std::string& question);

  // input_fd is the descriptor the console loop reads (standard input outside tests).
  explicit simple_wallet(std::unique_ptr<shell_backend> backend,
                         std::shared_ptr<idle_clock> clock = std::make_shared<system_idle_clock>(),
                         int input_fd = 0);
  ~simple_wallet() override;
  simple_wallet(const simple_wallet&) = delete;
  simple_wallet& operator=(const simple_wallet&) = delete;

  bool init(const boost::program_options::variables_map& vm);
  bool deinit();
  bool run();
  void stop();
  void interrupt();
  // What a signal does on the console road: nothing while a password prompt reads the
  // terminal, interrupt() for SIGINT, for the others stop() with the questions ended.
  void on_signal(int type);
  bool process_command(const std::vector<std::string>& args);

  std::string get_commands_str();
  std::string get_command_usage(const std::vector<std::string>& args);
  std::string get_prompt() const;
  // The prompt the console shows next; a stop asked of a refresh is over once it is drawn.
  std::string next_prompt();

  // The idle thread: started by run(), ended (and joined) by close_wallet().
  void start_idle_thread();
  bool close_wallet();

  // shell_context
  scope_guard idle_pause_scope() override;
  scope_guard manual_refresh_scope() override;
  void claim_daemon_link() override;
  bool locked() const override { return m_locked.load(); }
  bool auto_refresh_enabled() const override { return m_auto_refresh_enabled.load(std::memory_order_relaxed); }
  void stop_auto_refresh() override { m_auto_refresh_enabled.store(false, std::memory_order_relaxed); }
  void publish_auto_refresh(bool enabled) override;
  bool rpc_payment_mining_suspended() const override { return m_suspend_rpc_payment_mining.load(); }
  std::uint32_t current_subaddress_account() const override { return m_current_subaddress_account; }
  void set_current_subaddress_account(std::uint32_t account) override { m_current_subaddress_account = account; }
  void print_prompt() override;
  void set_auto_refresh_running(bool running) override { m_auto_refresh_running.store(running); }
  void note_activity() override { m_last_activity_time.exchange(now_seconds()); }
  tools::i_vivero2_callback* event_receiver() override { return this; }
  std::uint64_t scanned_blocks_reported() const override { return m_scanned_blocks_reported.load(); }
  void show_help(const std::vector<std::string>& words) override { help(words); }
  bool stdout_is_terminal() const override { return m_stdout_is_terminal; }

  // The line "Height h / n" that a command refresh keeps overwriting in place.
  class refresh_progress_reporter_t
  {
  public:
    explicit refresh_progress_reporter_t(simple_wallet& shell) : m_simple_wallet(shell) {}
    // At most every 20 ms unless forced; the daemon height at most every 30 s unless
    // the scan has caught up with it.
    void update(std::uint64_t height, bool force = false);
    void update_blockchain_height();

  private:
    simple_wallet& m_simple_wallet;
    std::uint64_t m_blockchain_height = 0;
    std::chrono::system_clock::time_point m_blockchain_height_update_time{};
    std::chrono::system_clock::time_point m_print_time{};
  };

  // Engine events: the lines a refresh prints. Silent while the console is locked.
  void on_new_block(std::uint64_t height, const zazorededa::block& block) override;
  void on_money_received(std::uint64_t height, const crypto::hash& txid, const zazorededa::transaction& tx,
                         std::uint64_t amount, std::uint64_t burnt, const zazorededa::subaddress_index& subaddr_index,
                         bool is_change, std::uint64_t unlock_time) override;
  void on_unconfirmed_money_received(std::uint64_t height, const crypto::hash& txid, const zazorededa::transaction& tx,
                                     std::uint64_t amount, const zazorededa::subaddress_index& subaddr_index) override;
  void on_money_spent(std::uint64_t height, const crypto::hash& txid, const zazorededa::transaction& in_tx,
                      std::uint64_t amount, const zazorededa::transaction& spend_tx,
                      const zazorededa::subaddress_index& subaddr_index) override;
  void on_skip_transaction(std::uint64_t height, const crypto::hash& txid, const zazorededa::transaction& tx) override;
  // Key-device requests: they prompt even while the console is locked.
  void on_device_button_request(std::uint64_t code) override;
  boost::optional<orvik::wipeable_string> on_device_pin_request() override;
  boost::optional<orvik::wipeable_string> on_device_passphrase_request(bool& on_device) override;

  // The engine's password requests. Only a refresh the user started may read the
  // console; any other request gets nothing and a hint to run "refresh".
  boost::optional<orvik::wipeable_string> on_get_password(const char* reason) override;

  // Read-only views for tests and diagnostics.
  const orvik::command_handler& commands() const { return m_cmd_binder; }
  bool in_command() const { return m_in_command.load(); }
  bool is_manual_refresh_running() const { return manual_refresh_running.load(); }
  bool is_auto_refresh_running() const { return m_auto_refresh_running.load(); }
  bool stop_under_way() const { return m_stop_under_way.load(); }
  // Locks the console as the idle thread would, without the lock screen (tests).
  void set_locked_for_test(bool locked) { m_locked.store(locked); }
  // Output as to a terminal, or as to a file, whatever standard output is (tests).
  void set_stdout_terminal_for_test(bool terminal) { m_stdout_is_terminal = terminal; }
  std::time_t last_activity_time() const { return m_last_activity_time.load(); }
  bool console_running() const { return m_cmd_binder.running(); }

  // Console commands of the shell itself.
  bool help(const args_t& args);
  bool apropos(const args_t& args);
  bool lock(const args_t& args);
  bool net_stats(const args_t& args);
  bool welcome(const args_t& args);
  bool version(const args_t& args);

  // Console commands that need no wallet engine.
  bool set_log(const args_t& args);
  bool payment_id(const args_t& args);
  bool donate(const args_t& args);

private:
  struct idle_timer
  {
    std::uint64_t last = 0;
    std::uint64_t interval = 0;
  };

  void register_commands();
  // Runs a command's body inside the activity and inactivity-lock bookkeeping.
  bool on_command(const std::function<bool()>& body);
  bool on_unknown_command(const args_t& args);
  bool on_empty_command();
  bool on_cancelled_command();

  void wallet_idle_thread();
  // Waits for the idle mutex that the idle thread holds, aborting its request in flight.
  void take_idle_lock_from_request(boost::unique_lock<boost::mutex>& lock);
  // The idle mutex, at once: when the idle thread is at its checks, their request is
  // aborted (see take_idle_lock_from_request).
  boost::unique_lock<boost::mutex> idle_lock_now();
  bool check_inactivity();
  // False when the console stays locked because input ended; the loop is then stopped.
  bool check_for_inactivity_lock(bool user);
  void print_lock_balloon();

  std::time_t now_seconds() const;
  std::uint64_t draw_interval(std::uint64_t lo, std::uint64_t hi);

  orvik::wipeable_string m_electrum_seed;

  orvik::console_handlers_binder m_cmd_binder;
  std::unique_ptr<shell_backend> m_wallet;
  std::shared_ptr<idle_clock> m_clock;

  std::atomic<bool> m_idle_run;
  boost::thread m_idle_thread;
  // The thread that runs the commands: only it takes the link from the idle thread.
  std::atomic<std::thread::id> m_console_thread;
  boost::mutex m_idle_mutex;
  boost::condition_variable m_idle_cond;

  std::atomic<bool> m_auto_refresh_enabled;
  std::atomic<bool> manual_refresh_running;
  std::atomic<bool> m_auto_refresh_running;
  // From a Ctrl-C that stopped a refresh until the next prompt: another Ctrl-C meanwhile
  // belongs to that stop and does not end the shell.
  std::atomic<bool> m_stop_under_way{false};
  // Taken by interrupt(), the end of a command refresh, the prompt's clearing of
  // m_stop_under_way and a pause's abort of the automatic refresh: each decides and acts on
  // these flags and the daemon link in one step.
  boost::mutex m_stop_mutex;
  std::uint32_t m_current_subaddress_account;
  std::atomic<std::time_t> m_last_activity_time;
  std::atomic<bool> m_locked;
  std::atomic<bool> m_in_command;
  std::atomic<std::uint64_t> m_scanned_blocks_reported{0};

  idle_timer m_inactivity_timer;
  idle_timer m_refresh_timer;
  idle_timer m_mms_timer;
  idle_timer m_rpc_payment_timer;

  std::atomic<bool> m_suspend_rpc_payment_mining;
  bool m_stdout_is_terminal;

  refresh_progress_reporter_t m_refresh_progress_reporter;
};

} // namespace zazorededa
