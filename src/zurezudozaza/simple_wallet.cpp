#include "zurezudozaza/simple_wallet.h"

#include <sys/time.h>

#include <csignal>

#include <iostream>
#include <sstream>

#include <boost/algorithm/string/replace.hpp>
#include <boost/format.hpp>
#include <boost/thread/locks.hpp>

#include "common/i18n.h"
#include "common/password.h"
#include "common/system.h"
#include "crypto/random.h"
#include "common/text_width.h"
#include "common/version.h"
#include "orvik/log.h"
#include "zurezudozaza/commands/command_record.h"
#include "zurezudozaza/console_input.h"
#include "zurezudozaza/message_writers.h"
#include "zurezudozaza/usage_texts.h"

namespace zazorededa {

// ---------------------------------------------------------------- clock and draws

namespace {
// The idle thread works only within this many microseconds after each whole second.
constexpr std::uint64_t IDLE_WINDOW_US = 2000;
// Set while this thread holds the idle mutex through a pause: the idle thread is waiting.
thread_local bool holds_idle_pause = false;
} // namespace

std::uint64_t system_idle_clock::now_us()
{
  struct timeval tv;
  gettimeofday(&tv, nullptr);
  return std::uint64_t(tv.tv_sec) * 1000000 + std::uint64_t(tv.tv_usec);
}

void system_idle_clock::wait_for(boost::unique_lock<boost::mutex>& lock, boost::condition_variable& cond,
                                 std::uint64_t us)
{
  cond.wait_for(lock, boost::chrono::microseconds(us));
  boost::this_thread::interruption_point();
}

std::uint64_t draw_uniform(std::uint64_t lo, std::uint64_t hi, const std::function<std::uint64_t()>& next_word)
{
  const std::uint64_t n = hi - lo + 1;
  if (n == 0) // the whole 64-bit range
    return next_word();
  const std::uint64_t threshold = (0 - n) % n;
  for (;;)
  {
    const unsigned __int128 product = (unsigned __int128)next_word() * n;
    if (std::uint64_t(product) >= threshold)
      return lo + std::uint64_t(product >> 64);
  }
}

std::uint64_t simple_wallet::draw_interval(std::uint64_t lo, std::uint64_t hi)
{
  return draw_uniform(lo, hi, [] {
    std::uint64_t w;
    crypto::generate_random_bytes_thread_safe(sizeof(w), reinterpret_cast<std::uint8_t*>(&w));
    return w;
  });
}

std::time_t simple_wallet::now_seconds() const
{
  return std::time_t(m_clock->now_us() / 1000000);
}

// ---------------------------------------------------------------- life

simple_wallet::simple_wallet(std::unique_ptr<shell_backend> backend, std::shared_ptr<idle_clock> clock, int input_fd)
  : m_cmd_binder(input_fd)
  , m_wallet(std::move(backend))
  , m_clock(std::move(clock))
  , m_idle_run(true)
  , m_console_thread(std::this_thread::get_id())
  , m_auto_refresh_enabled(false)
  , manual_refresh_running(false)
  , m_auto_refresh_running(false)
  , m_current_subaddress_account(0)
  , m_last_activity_time(0)
  , m_locked(false)
  , m_in_command(false)
  , m_suspend_rpc_payment_mining(false)
  , m_stdout_is_terminal(orvik::is_stdout_a_tty())
  , m_refresh_progress_reporter(*this)
{
  m_last_activity_time = now_seconds();
  m_inactivity_timer.interval = 1000000;
  m_refresh_timer.interval = draw_interval(80000000, 100000000);
  m_mms_timer.interval = draw_interval(90000000, 110000000);
  m_rpc_payment_timer.interval = draw_interval(90000000, 115000000);

  register_commands();
  m_cmd_binder.set_unknown_handler(
    [this](const args_t& args) { return on_command([&] { return on_unknown_command(args); }); });
  m_cmd_binder.set_empty_handler([this] { return on_empty_command(); });
  m_cmd_binder.set_cancelled_handler([this] { return on_cancelled_command(); });
}

simple_wallet::~simple_wallet()
{
  // A still running idle thread would outlive the members it uses.
  try
  {
    m_idle_run = false;
    {
      boost::unique_lock<boost::mutex> lock(m_idle_mutex);
      m_idle_cond.notify_all();
    }
    if (m_idle_thread.joinable())
      m_idle_thread.join();
  }
  catch (...)
  {
  }
}

bool simple_wallet::init(const boost::program_options::variables_map& vm)
{
  auto seed_wipe_scope = orvik::misc_utils::create_scope_leave_handler([this] { m_electrum_seed.wipe(); });
  if (!m_wallet->init(vm, m_electrum_seed, *this))
    return false;
  m_last_activity_time = now_seconds();
  return true;
}

bool simple_wallet::deinit()
{
  if (!m_wallet->has_wallet())
    return true;
  return close_wallet();
}

bool simple_wallet::close_wallet()
{
  if (m_idle_run.load())
  {
    m_idle_run = false;
    m_suspend_rpc_payment_mining = true;
    m_wallet->stop();
    {
      // Its request on a stalled link would hold the join, and the store after it, for the
      // request's whole timeout.
      boost::unique_lock<boost::mutex> lock = idle_lock_now();
      m_idle_cond.notify_one();
    }
    if (m_idle_thread.joinable())
      m_idle_thread.join();
    m_wallet->set_daemon_link_wait_handler(nullptr);
  }
  if (!m_wallet->has_wallet())
    return true;
  return m_wallet->close();
}

bool simple_wallet::run()
{
  // Closing and storing come after this: their failures are shown again.
  auto unmute_scope = orvik::misc_utils::create_scope_leave_handler([] { mute_error_lines(false); });
  m_wallet->try_connect_to_daemon(false);
  // A Ctrl-C meanwhile ended the shell (a Ctrl-C in the refresh stops only the refresh):
  // nothing more is asked of the daemon, and no prompt comes.
  if (m_wallet->daemon_abandoned())
    return true;
  m_wallet->initial_refresh();
  if (m_wallet->daemon_abandoned())
    return true;
  m_auto_refresh_enabled.exchange(!m_wallet->offline() && m_wallet->auto_refresh());
  m_console_thread = std::this_thread::get_id();
  m_wallet->set_daemon_link_wait_handler([this] { claim_daemon_link(); });
  start_idle_thread();
  message_writer(orvik::console_color_green, false) << "Background refresh thread started";
  return m_cmd_binder.run_handling([this] { return next_prompt(); }, "");
}

void simple_wallet::start_idle_thread()
{
  if (m_idle_thread.joinable())
    m_idle_thread.detach();
  m_idle_thread = boost::thread([this] { wallet_idle_thread(); });
}

void simple_wallet::stop()
{
  m_cmd_binder.stop_handling();
}

void simple_wallet::interrupt()
{
  {
    // Decided under the lock that the end of a refresh and the next prompt take: a refresh
    // cannot end between the look at it and the mark of its stop, which would leave the
    // mark at an idle prompt and swallow the next Ctrl-C.
    boost::lock_guard<boost::mutex> guard(m_stop_mutex);
    if (m_wallet->daemon_abandoned())
      return;
    if (manual_refresh_running.load())
    {
      m_stop_under_way.store(true);
      // Also ends the daemon request in flight, so a stalled link cannot hold the stop.
      m_wallet->interrupt_refresh();
      LOG_INFO_CAT("wallet.zurezudozaza", "Refresh asked to stop");
      return;
    }
    if (m_stop_under_way.load())
    {
      LOG_INFO_CAT("wallet.zurezudozaza", "Already stopping a refresh, the prompt comes next");
      return;
    }
    // The shell ends. Whatever waits on the daemon (a command, the start-up connection, the
    // automatic refresh) gives up at once, and closing and storing ask it nothing. What
    // fails from here on is the stop; nothing more is asked, and no prompt comes. The
    // questions end first: the abandon frees a command stalled in a request, which must
    // find its next question already answered. The console stops before the abandon, so
    // that the command finds no prompt to draw; the question waiting now is let go last.
    mute_error_lines(true);
    mark_console_questions_ended();
    stop();
    m_wallet->abandon_daemon_requests();
    wake_console_questions();
  }
  LOG_INFO_CAT("wallet.zurezudozaza", "Stopping the shell, daemon requests abandoned");
}

void simple_wallet::on_signal(int type)
{
  // Under the prompt's gate: a password prompt about to start waits until this Ctrl-C has
  // marked the questions ended, and then asks nothing.
  const std::lock_guard<std::mutex> gate(tools::password_container::prompt_gate);
  if (tools::password_container::is_prompting.load())
    return;
  if (type == SIGINT)
  {
    interrupt();
    return;
  }
  // The loop ends. Nobody answers a stopped console: the question a command waits at now
  // reads end of input, and so does any it asks before it finishes.
  mark_console_questions_ended();
  stop();
  wake_console_questions();
}

bool simple_wallet::process_command(const std::vector<std::string>& args)
{
  return m_cmd_binder.process_command_words(args);
}

void simple_wallet::print_prompt()
{
  m_cmd_binder.print_prompt();
}

boost::optional<orvik::wipeable_string> simple_wallet::on_get_password(const char* reason)
{
  // Whoever unlocks the console types the wallet password there; nobody else asks now.
  if (m_locked.load())
    return boost::none;
  // A one-shot command has no console: the password it started with is the answer.
  if (std::optional<orvik::wipeable_string> given = m_wallet->one_shot_password())
    return std::move(*given);
  const std::string why = reason ? reason : "";
  // A command refresh is marked while it still waits for the automatic one, whose
  // requests come from the idle thread.
  if (!manual_refresh_running.load(std::memory_order_relaxed) || m_auto_refresh_running.load())
  {
    // The idle thread must not read the console: the main thread owns it.
    message_writer(orvik::console_color_red, false)
      << boost::str(boost::format(tr("Password needed (%s) - use the refresh command")) % why);
    m_cmd_binder.print_prompt();
    return boost::none;
  }
  std::string prompt = tr("Enter password");
  if (!why.empty())
    prompt += " (" + why + ")";
  auto pwd_container = tools::password_container::prompt(false, prompt.c_str(), true);
  if (!pwd_container)
  {
    LOG_ERROR_CAT("wallet.zurezudozaza", "Failed to read password");
    return boost::none;
  }
  return pwd_container->password();
}

std::string simple_wallet::next_prompt()
{
  std::string prompt = get_prompt();
  boost::lock_guard<boost::mutex> guard(m_stop_mutex);
  m_stop_under_way.store(false);
  return prompt;
}

std::string simple_wallet::get_prompt() const
{
  if (m_locked.load())
    return std::string("[") + tr("locked due to inactivity") + "]";
  std::string addr = m_wallet->address_text(m_current_subaddress_account);
  std::string prompt = std::string("[") + tr("wallet") + " " + addr.substr(0, 6);
  if (!m_wallet->check_connection())
    prompt += tr(" (no daemon)");
  else if (!m_wallet->is_synced())
    prompt += tr(" (out of sync)");
  prompt += "]: ";
  return prompt;
}

// ---------------------------------------------------------------- dispatch

bool simple_wallet::on_command(const std::function<bool()>& body)
{
  m_last_activity_time.exchange(now_seconds());
  m_in_command.exchange(true);
  auto command_activity_scope = orvik::misc_utils::create_scope_leave_handler([this] {
    m_last_activity_time.exchange(now_seconds());
    m_in_command.exchange(false);
  });
  if (!check_for_inactivity_lock(false))
    return true;
  // The unlock clears the flag; the command that follows still counts as running.
  m_in_command.exchange(true);
  const bool result = body();
  if (error_lines_muted())
  {
    // A Ctrl-C ended the shell while this command ran: its failures since are that stop.
    note_nothing_confirmed();
    message_writer(orvik::console_color_yellow, true) << tr("Command stopped by the user (Ctrl-C).");
  }
  return result;
}

bool simple_wallet::on_unknown_command(const args_t& args)
{
  if (args[0] == "exit" || args[0] == "q")
    return false;
  std::string text = tr("Unknown command '%s', try 'help'");
  boost::replace_first(text, "%s", args[0]);
  fail_msg_writer() << text;
  return true;
}

bool simple_wallet::on_empty_command()
{
  return true;
}

bool simple_wallet::on_cancelled_command()
{
  check_for_inactivity_lock(false);
  return true;
}

// ---------------------------------------------------------------- help

bool simple_wallet::help(const args_t& args)
{
  if (args.empty())
  {
    auto line = [](const char* cmd, const char* desc) {
      message_writer() << "\"" << tr(cmd) << "\" - " << tr(desc);
    };
    message_writer() << "";
    message_writer() << tr("Important commands:");
    message_writer() << "";
    line("welcome", "Show welcome message.");
    line("help all", "Show the list of all available commands.");
    line("help <command>", "Show a command's documentation.");
    line("apropos <keyword>", "Show commands related to a keyword.");
    message_writer() << "";
    line("wallet_info", "Show wallet main address and other info.");
    line("balance", "Show balance.");
    line("address all", "Show all addresses.");
    line("address new", "Create new subaddress.");
    line("transfer <address> <amount>", "Send TVRL to an address.");
    line("show_transfers [in|out|pending|failed|pool]", "Show transactions.");
    line("sweep_all <address>", "Send whole balance to another wallet.");
    line("seed", "Show secret 25 words that can be used to recover this wallet.");
    line("refresh", "Synchronize wallet with the TVRL network.");
    line("status", "Check current status of wallet.");
    line("version", "Check software version.");
    line("exit", "Exit wallet.");
    message_writer() << "";
    line("donate <amount>", "Donate TVRL to the development team.");
    message_writer() << "";
  }
  else if (args.size() == 1 && args[0] == "all")
  {
    success_msg_writer() << get_commands_str();
  }
  else if (args.size() == 2 && args[0] == "mms")
  {
    success_msg_writer() << get_command_usage({args[0] + " " + args[1]});
  }
  else
  {
    success_msg_writer() << get_command_usage(args);
  }
  return true;
}

std::string simple_wallet::get_command_usage(const std::vector<std::string>& args)
{
  const std::pair<std::string, std::string> ud = m_cmd_binder.get_usage_and_description(args);
  std::stringstream ss;
  if (ud.first.empty())
  {
    ss << tr("Unknown command: ") << (args.empty() ? std::string() : args[0]);
    return ss.str();
  }
  std::string usage = ud.second.empty() ? args[0] : ud.first;
  std::string description = ud.second.empty() ? ud.first : ud.second;
  usage.insert(0, "  ");
  boost::replace_all(description, "\n", "\n  ");
  description.insert(0, "  ");
  ss << tr("Command usage: ") << "\n" << usage << "\n\n";
  ss << tr("Command description: ") << "\n" << description << "\n";
  return ss.str();
}

std::string simple_wallet::get_commands_str()
{
  std::stringstream ss;
  ss << tr("Commands: ") << "\n";
  std::string usage = m_cmd_binder.list_usages();
  boost::replace_all(usage, "\n", "\n  ");
  usage.insert(0, "  ");
  ss << usage << "\n";
  return ss.str();
}

bool simple_wallet::apropos(const args_t& args)
{
  if (args.empty())
  {
    std::string text = tr("usage: %s");
    boost::replace_first(text, "%s", USAGE_APROPOS);
    fail_msg_writer() << text;
    return true;
  }
  const std::vector<std::string> names = m_cmd_binder.find_commands_matching(args);
  if (names.empty())
  {
    fail_msg_writer() << tr("No commands found mentioning keyword(s)");
    return true;
  }
  std::stringstream ss;
  ss << "\n";
  for (const std::string& name : names)
    ss << "  " << m_cmd_binder.get_usage_and_description({name}).first << "\n";
  success_msg_writer() << ss.str();
  return true;
}

// ---------------------------------------------------------------- informational commands

bool simple_wallet::net_stats(const args_t& args)
{
  message_writer() << std::to_string(m_wallet->bytes_sent()) + tr(" bytes sent");
  message_writer() << std::to_string(m_wallet->bytes_received()) + tr(" bytes received");
  return true;
}

bool simple_wallet::welcome(const args_t& args)
{
  message_writer() << tr("Welcome to Tavrel Coin Technology (TVRL).");
  message_writer() << "";
  message_writer() << tr("TVRL is a ZazoreDeda-derived digital currency secured by RandomX proof of work.");
  message_writer() << tr("TVRL uses privacy-oriented ZazoreDeda transaction technology; privacy is not a guarantee against every adversary.");
  message_writer() << tr("However, you have the option of making those available to select parties if you choose to.");
  message_writer() << "";
  message_writer() << tr("TVRL includes privacy technology inherited from its ZazoreDeda lineage, but");
  message_writer() << tr("no privacy technology can be 100% perfect.");
  message_writer() << tr("TVRL cannot protect you from malware or a compromised device, and powerful adversaries may reduce privacy.");
  message_writer() << tr("Protocol or implementation flaws may be discovered in the future, and attacks may weaken some");
  message_writer() << tr("privacy layers. Keep software updated and practice defense in depth.");
  message_writer() << "";
  message_writer() << tr("Welcome to TVRL.");
  return true;
}

bool simple_wallet::version(const args_t& args)
{
  message_writer() << "Tavrel Coin Technology '" << PELLAR_RELEASE_NAME << "' (v" << PELLAR_VERSION_FULL << ")";
  return true;
}

// ---------------------------------------------------------------- scope guards

scope_guard simple_wallet::idle_pause_scope()
{
  const bool auto_refresh_enabled = m_auto_refresh_enabled.load(std::memory_order_relaxed);
  m_auto_refresh_enabled.store(false, std::memory_order_relaxed);
  m_suspend_rpc_payment_mining.store(true, std::memory_order_relaxed);
  m_wallet->stop();
  auto lock = std::make_unique<boost::unique_lock<boost::mutex>>(idle_lock_now());
  holds_idle_pause = true;
  m_idle_cond.notify_all();
  return orvik::misc_utils::create_scope_leave_handler([this, auto_refresh_enabled, lock = std::move(lock)]() mutable {
    m_auto_refresh_enabled.store(auto_refresh_enabled, std::memory_order_relaxed);
    m_suspend_rpc_payment_mining.store(false, std::memory_order_relaxed);
    m_rpc_payment_timer.last = 0;
    m_idle_cond.notify_one();
    holds_idle_pause = false;
    lock.reset();
  });
}

void simple_wallet::take_idle_lock_from_request(boost::unique_lock<boost::mutex>& lock)
{
  // The idle thread is at its checks, perhaps in a request of the automatic refresh that
  // a stalled link never answers. The command stops that refresh anyway: its request is
  // abandoned, and requests go out again once the thread has let go, for the command.
  bool aborted = false;
  {
    boost::lock_guard<boost::mutex> guard(m_stop_mutex);
    if (!m_wallet->daemon_abandoned())
    {
      m_wallet->abort_daemon_requests();
      aborted = true;
    }
  }
  lock.lock();
  boost::lock_guard<boost::mutex> guard(m_stop_mutex);
  // A Ctrl-C meanwhile keeps its abort: the refresh it stopped lets requests go again
  // when it ends, and a shell that ends never does.
  if (aborted && !m_wallet->daemon_abandoned() && !m_stop_under_way.load())
    m_wallet->resume_daemon_requests();
}

boost::unique_lock<boost::mutex> simple_wallet::idle_lock_now()
{
  boost::unique_lock<boost::mutex> lock(m_idle_mutex, boost::try_to_lock);
  if (lock.owns_lock())
    return lock;
  // Busy at its checks: an automatic refresh there would hold the daemon lock in a request
  // for as long as the link lets it. It ends now, and is due again only at its next turn.
  m_wallet->stop();
  take_idle_lock_from_request(lock);
  return lock;
}

void simple_wallet::claim_daemon_link()
{
  // Only the console claims: the idle thread's own checks wait on the link too (holding the
  // idle mutex), and so may the workers of its refresh, which must not stop it; a command in
  // a pause holds the idle mutex itself, and the idle thread waits.
  if (holds_idle_pause || std::this_thread::get_id() != m_console_thread.load())
    return;
  idle_lock_now();
}

void simple_wallet::publish_auto_refresh(bool enabled)
{
  boost::unique_lock<boost::mutex> lock = idle_lock_now();
  m_auto_refresh_enabled.store(enabled, std::memory_order_relaxed);
  m_idle_cond.notify_one();
}

scope_guard simple_wallet::manual_refresh_scope()
{
  manual_refresh_running.store(true);
  return orvik::misc_utils::create_scope_leave_handler([this] {
    boost::lock_guard<boost::mutex> guard(m_stop_mutex);
    manual_refresh_running.store(false);
    // A Ctrl-C of this refresh stopped the daemon link; other commands need it, unless
    // that Ctrl-C or a later one ended the shell.
    if (!m_wallet->daemon_abandoned())
      m_wallet->resume_daemon_requests();
  });
}

// ---------------------------------------------------------------- idle thread and lock

void simple_wallet::wallet_idle_thread()
{
  const std::uint64_t start = m_clock->now_us();
  struct timer_check
  {
    idle_timer* timer;
    std::function<void()> check;
    std::uint64_t lo, hi;
  };
  const timer_check checks[] = {
    {&m_inactivity_timer, [this] { check_inactivity(); }, 1000000, 1000000},
    {&m_refresh_timer, [this] { m_wallet->check_refresh(); }, 80000000, 100000000},
    {&m_mms_timer, [this] { m_wallet->check_mms(); }, 90000000, 110000000},
    {&m_rpc_payment_timer, [this] { m_wallet->check_rpc_payment(); }, 90000000, 115000000},
  };
  // Whole second since the start that the last timed wait aimed at. A wake-up at or past
  // it works even outside the window: on a busy machine wake-ups can come late every
  // second, and the lock and the automatic refresh would never run.
  std::uint64_t next_second = 0;
  for (;;)
  {
    boost::unique_lock<boost::mutex> lock(m_idle_mutex);
    if (!m_idle_run.load())
      return;
    const std::uint64_t elapsed = m_clock->now_us() - start;
    const std::uint64_t d = elapsed % 1000000;
    if (d < IDLE_WINDOW_US || elapsed / 1000000 >= next_second)
    {
      for (const timer_check& c : checks)
      {
        const std::uint64_t now = m_clock->now_us();
        // Due within the working window: wake-ups jitter by microseconds, and a strict
        // comparison would skip the one-second check whenever a wake-up came earlier
        // than the one before.
        if (now - c.timer->last + IDLE_WINDOW_US > c.timer->interval)
        {
          c.check();
          c.timer->last = m_clock->now_us();
          c.timer->interval = c.lo == c.hi ? c.lo : draw_interval(c.lo, c.hi);
        }
      }
      if (!m_idle_run.load())
        return;
    }
    const std::uint64_t before_wait = m_clock->now_us() - start;
    next_second = before_wait / 1000000 + 1;
    m_clock->wait_for(lock, m_idle_cond, 1000000 - before_wait % 1000000);
  }
}

bool simple_wallet::check_inactivity()
{
  if (m_locked.load() || m_in_command.load())
    return true;
  const std::uint32_t timeout = m_wallet->inactivity_lock_timeout();
  if (timeout == 0)
    return true;
  if (now_seconds() - m_last_activity_time.load() > std::time_t(timeout))
  {
    m_locked.exchange(true);
    m_cmd_binder.cancel_input();
  }
  return true;
}

bool simple_wallet::lock(const args_t& args)
{
  if (!m_wallet->has_wallet())
  {
    fail_msg_writer() << tr("no wallet is open, so there is nothing to lock");
    return true;
  }
  m_locked.exchange(true);
  check_for_inactivity_lock(true);
  return true;
}

void simple_wallet::print_lock_balloon()
{
  const std::string text =
    std::string(tr("I locked your TVRL wallet to protect you while you were away\nsee ")) + "\"help set\"" +
    tr(" to configure/disable");
  const std::vector<std::pair<std::string, std::size_t>> lines = tools::split_string_by_width(text, 45);
  std::size_t w = 0;
  for (const auto& l : lines)
    w = std::max(w, l.second);
  tools::msg_writer() << " " << std::string(w + 2, '_');
  for (std::size_t i = 0; i < lines.size(); ++i)
  {
    const char* left = "|";
    const char* right = "|";
    if (i == 0)
    {
      left = "/";
      right = "\\";
    }
    else if (i + 1 == lines.size())
    {
      left = "\\";
      right = "/";
    }
    tools::msg_writer() << left << " " << lines[i].first << std::string(w - lines[i].second, ' ') << " " << right;
  }
  tools::msg_writer() << " " << std::string(w + 2, '-') << "\n"
                      << "        \\   (__)\n"
                      << "         \\  (oo)\\_______\n"
                      << "            (__)\\       )\\/\\\n"
                      << "                ||----w |\n"
                      << "                ||     ||\n"
                      << "\n";
}

bool simple_wallet::check_for_inactivity_lock(bool user)
{
  if (!m_locked.load())
    return true;

  // The clearing codes only make sense on a screen; a script's output keeps its text.
  if (m_stdout_is_terminal)
    tools::clear_screen();
  m_in_command.exchange(true);
  if (!user)
    print_lock_balloon();

  bool started_background_sync = false;
  if (!m_wallet->is_background_wallet() && m_wallet->background_sync() != tools::BackgroundSyncOff)
  {
    auto scope = idle_pause_scope();
    m_wallet->start_background_sync();
    started_background_sync = true;
  }

  for (;;)
  {
    {
      auto w = tools::msg_writer();
      if (!user)
        w << tr("Locked due to inactivity.") << " ";
      if (m_wallet->is_background_wallet() && m_wallet->background_sync() == tools::BackgroundSyncCustomPassword)
        w << tr("The background password is required to unlock the console.");
      else
        w << tr("The wallet password is required to unlock the console.");
    }
    if (m_wallet->is_background_syncing())
      tools::msg_writer() << tr("\nSyncing in the background while locked...") << "\n";
    if (m_wallet->show_wallet_name_when_locked())
    {
      tools::msg_writer() << tr("Filename: ") << m_wallet->wallet_file();
      const network_type nt = m_wallet->nettype();
      tools::msg_writer() << tr("Network type: ")
                          << (nt == TESTNET ? tr("Testnet")
                                : nt == STAGENET ? tr("Stagenet")
                                : tr("Mainnet"));
    }
    try
    {
      password_answer answer = m_wallet->get_and_verify_password();
      if (answer.password)
      {
        if (started_background_sync)
        {
          auto scope = idle_pause_scope();
          m_wallet->stop_background_sync(*answer.password);
        }
        break;
      }
      if (answer.input_closed)
      {
        // Asking again can never succeed: end the shell, still locked.
        LOG_INFO_CAT("wallet.zurezudozaza", "Input ended while the console was locked, exiting");
        std::cout << std::endl;
        m_in_command.exchange(false);
        m_cmd_binder.stop_handling();
        return false;
      }
    }
    catch (const std::exception& e)
    {
      LOG_DEBUG_CAT("wallet.zurezudozaza", "Unlock attempt failed: " << e.what());
    }
  }

  m_last_activity_time.exchange(now_seconds());
  m_in_command.exchange(false);
  m_locked.exchange(false);
  return true;
}

// ---------------------------------------------------------------- records

extern constexpr const char* USAGE_APROPOS = "apropos <keyword> [<keyword> ...]";

namespace {
constexpr shell_command simple_wallet_records[] = {
  {"lock", "lock",
   "Lock the wallet console, requiring the wallet password to continue",
   &simple_wallet::lock},
  {"net_stats", "net_stats",
   "Prints simple network stats",
   &simple_wallet::net_stats},
  {"welcome", "welcome",
   "Prints basic info about TVRL for first time users",
   &simple_wallet::welcome},
  {"version", "version",
   "Returns version information",
   &simple_wallet::version},
  {"help", "help [<command> | all]",
   "Show the help section or the documentation about a <command>.",
   &simple_wallet::help},
  {"apropos", USAGE_APROPOS,
   "Search all command descriptions for keyword(s)",
   &simple_wallet::apropos},
};
} // namespace

extern constexpr shell_command_list shell_commands{simple_wallet_records};

} // namespace zazorededa
