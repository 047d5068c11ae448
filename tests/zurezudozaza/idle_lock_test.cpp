// Idle thread timing on a virtual clock, the inactivity lock and the scope guards.
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <iostream>
#include <mutex>
#include <optional>
#include <set>
#include <string>

#include <csignal>

#include <boost/thread/thread.hpp>

#include "common/password.h"
#include "fake_backend.h"
#include "piped_stdin.h"
#include "zurezudozaza/console_input.h"
#include "zurezudozaza/message_writers.h"
#include "zurezudozaza/simple_wallet.h"

namespace {

using zazorededa::simple_wallet;

// Virtual wall clock: a wait advances time by the full amount at once. probe runs at
// the start of every wait, after the idle thread's checks, with its mutex held.
class virtual_clock : public zazorededa::idle_clock
{
public:
  explicit virtual_clock(std::uint64_t start_us) : m_now(start_us) {}
  std::uint64_t now_us() override { return m_now.load(); }
  void wait_for(boost::unique_lock<boost::mutex>& lock, boost::condition_variable& cond, std::uint64_t us) override
  {
    if (probe)
      probe(m_now.load());
    if (m_now.load() >= freeze_at)
    {
      // Time stands still from here on; only a notification ends the run.
      cond.wait_for(lock, boost::chrono::milliseconds(1));
      return;
    }
    m_now += us + late_us;
    ++waits;
    lock.unlock();
    boost::this_thread::yield();
    lock.lock();
  }
  void advance(std::uint64_t us) { m_now += us; }

  std::function<void(std::uint64_t)> probe;
  std::atomic<int> waits{0};
  std::uint64_t freeze_at = ~0ull;
  // Added to every timed wait: a busy machine wakes the thread late.
  std::uint64_t late_us = 0;

private:
  std::atomic<std::uint64_t> m_now;
};

constexpr std::uint64_t START = 1700000000ull * 1000000ull; // whole second

struct shell_fixture : testing::Test
{
  void make(std::uint32_t timeout)
  {
    // A Ctrl-C of an earlier case ended its shell's questions for the whole process.
    zazorededa::reopen_console_questions();
    zazorededa::mute_error_lines(false);
    auto backend = std::make_unique<test_shell::fake_backend>();
    backend->timeout = timeout;
    fake = backend.get();
    clock = std::make_shared<virtual_clock>(START);
    shell = std::make_unique<simple_wallet>(std::move(backend), clock);
  }
  // Runs the idle thread until the console locks (2 s of real time at most) and
  // returns the virtual time the thread first saw it locked, 0 when it never did.
  std::uint64_t virtual_time_of_lock()
  {
    std::mutex m;
    std::uint64_t locked_at = 0;
    clock->probe = [&](std::uint64_t now) {
      std::lock_guard<std::mutex> l(m);
      if (!locked_at && shell->locked())
        locked_at = now;
    };
    shell->start_idle_thread();
    for (int i = 0; i < 2000; ++i)
    {
      {
        std::lock_guard<std::mutex> l(m);
        if (locked_at)
          break;
      }
      boost::this_thread::sleep_for(boost::chrono::milliseconds(1));
    }
    shell->close_wallet();
    clock->probe = nullptr;
    return locked_at;
  }
  void TearDown() override
  {
    if (shell)
      shell->close_wallet();
  }

  test_shell::fake_backend* fake = nullptr;
  std::shared_ptr<virtual_clock> clock;
  std::unique_ptr<simple_wallet> shell;
};

TEST_F(shell_fixture, lock_fires_one_second_after_timeout)
{
  make(90);
  const std::uint64_t locked_at = virtual_time_of_lock();
  // 90 s of silence are not enough; the check at second 91 locks.
  EXPECT_EQ(locked_at, START + 91ull * 1000000ull);
  EXPECT_TRUE(shell->locked());
}

TEST_F(shell_fixture, lock_fires_when_every_wake_up_comes_late)
{
  make(1);
  // 5 ms late each second: outside the 2 ms window every time.
  clock->late_us = 5000;
  const std::uint64_t locked_at = virtual_time_of_lock();
  EXPECT_EQ(locked_at, START + 2ull * 1000000ull + 5000ull);
}

TEST_F(shell_fixture, zero_timeout_never_locks_and_first_second_runs_every_check)
{
  make(0);
  std::atomic<bool> done{false};
  clock->freeze_at = START + 400ull * 1000000ull;
  clock->probe = [&](std::uint64_t now) {
    if (now >= clock->freeze_at)
      done = true;
  };
  shell->start_idle_thread();
  while (!done)
    boost::this_thread::sleep_for(boost::chrono::milliseconds(1));
  shell->close_wallet();
  EXPECT_FALSE(shell->locked());
  // 400 s: a first run of each at second 0, then one every 80-100 s, 90-110 s and 90-115 s.
  EXPECT_GE(fake->refresh_checks.load(), 4);
  EXPECT_LE(fake->refresh_checks.load(), 6);
  EXPECT_GE(fake->mms_checks.load(), 4);
  EXPECT_LE(fake->mms_checks.load(), 5);
  EXPECT_GE(fake->rpc_checks.load(), 4);
  EXPECT_LE(fake->rpc_checks.load(), 5);
}

TEST_F(shell_fixture, a_running_command_is_not_locked)
{
  make(5);
  std::atomic<std::uint64_t> locked_at{0};
  std::atomic<bool> locked_during_command{false};
  clock->probe = [&](std::uint64_t now) {
    if (!locked_at && shell->locked())
      locked_at = now;
  };
  std::uint64_t command_end = 0;
  fake->on_command = [&] {
    shell->start_idle_thread();
    while (clock->now_us() < START + 20ull * 1000000ull)
    {
      if (shell->locked())
        locked_during_command = true;
      boost::this_thread::sleep_for(boost::chrono::microseconds(200));
    }
    command_end = clock->now_us();
  };
  testing::internal::CaptureStdout();
  shell->process_command({"status"});
  testing::internal::GetCapturedStdout();
  for (int i = 0; i < 2000 && !locked_at; ++i)
    boost::this_thread::sleep_for(boost::chrono::milliseconds(1));
  shell->close_wallet();
  EXPECT_FALSE(locked_during_command.load());
  ASSERT_NE(locked_at.load(), 0u);
  // The timeout counts from the end of the command, stamped when it returned.
  EXPECT_GE(std::uint64_t(shell->last_activity_time()) * 1000000ull, command_end - 1000000ull);
  EXPECT_EQ(locked_at.load(), (std::uint64_t(shell->last_activity_time()) + 6) * 1000000ull);
}

TEST_F(shell_fixture, idle_pause_scope_restores_flags_after_exception)
{
  make(0);
  const bool before = shell->auto_refresh_enabled();
  try
  {
    auto scope = shell->idle_pause_scope();
    EXPECT_FALSE(shell->auto_refresh_enabled());
    EXPECT_TRUE(shell->rpc_payment_mining_suspended());
    throw std::runtime_error("command failed");
  }
  catch (const std::runtime_error&)
  {
  }
  EXPECT_EQ(shell->auto_refresh_enabled(), before);
  EXPECT_FALSE(shell->rpc_payment_mining_suspended());
  EXPECT_EQ(fake->stops.load(), 1);
  // The idle mutex is free again: a second scope does not wait.
  auto again = shell->idle_pause_scope();
  again.reset();

  try
  {
    auto scope = shell->manual_refresh_scope();
    EXPECT_TRUE(shell->is_manual_refresh_running());
    throw std::runtime_error("refresh failed");
  }
  catch (const std::runtime_error&)
  {
  }
  EXPECT_FALSE(shell->is_manual_refresh_running());
}

TEST_F(shell_fixture, interrupt_stops_a_manual_refresh_not_the_shell)
{
  make(0);
  {
    auto scope = shell->manual_refresh_scope();
    shell->interrupt();
    EXPECT_EQ(fake->stops.load(), 1);
    // Marked as the user's stop, which the refresh reports.
    EXPECT_EQ(fake->interrupts.load(), 1);
    EXPECT_TRUE(shell->console_running());
    EXPECT_EQ(fake->resumes.load(), 0);
  }
  // The refresh over, the daemon link is given back to the other commands.
  EXPECT_EQ(fake->resumes.load(), 1);
  // Until the next prompt the stop is still under way: another Ctrl-C is part of it.
  shell->interrupt();
  EXPECT_EQ(fake->interrupts.load(), 1);
  EXPECT_TRUE(shell->console_running());
  shell->next_prompt();
  shell->interrupt();
  EXPECT_EQ(fake->interrupts.load(), 1);
  EXPECT_FALSE(shell->console_running());
}

TEST_F(shell_fixture, ctrl_c_outside_a_refresh_abandons_the_daemon_link_and_ends_the_shell)
{
  make(0);
  shell->interrupt();
  // The request in flight ends and none goes out again: a command that waits on the
  // daemon returns at once, and the shell ends after it.
  EXPECT_EQ(fake->abandons.load(), 1);
  EXPECT_TRUE(fake->link_abandoned.load());
  EXPECT_FALSE(shell->console_running());
  EXPECT_EQ(fake->interrupts.load(), 0);
  // Nothing after that gives the link back: not the end of a refresh, not a pause.
  {
    auto refresh = shell->manual_refresh_scope();
    shell->interrupt();
  }
  {
    auto pause = shell->idle_pause_scope();
  }
  EXPECT_EQ(fake->resumes.load(), 0);
  EXPECT_EQ(fake->interrupts.load(), 0);
  EXPECT_EQ(fake->abandons.load(), 1);
  EXPECT_TRUE(fake->link_aborted.load());
}

namespace {
// Until pred holds, 60 s of real time at most (a hang guard, far above what is needed).
template <typename Pred>
bool wait_until(Pred pred)
{
  for (int i = 0; i < 60000 && !pred(); ++i)
    boost::this_thread::sleep_for(boost::chrono::milliseconds(1));
  return pred();
}
} // namespace

// Until done holds (the hang guard's minute at most); a read that still waits then is let go
// with answers, so that the case fails instead of hanging.
template <typename Pred>
bool ended_or_let_go(silent_stdin& input, Pred done, const std::string& answers)
{
  const bool ended = wait_until(done);
  if (!ended)
    input.type(answers);
  return ended;
}

// The idle thread's first refresh check waits in a request on a stalled link, which ends only
// when the link is aborted, never by itself; true once it waits there.
struct held_request
{
  std::atomic<bool> in_request{false}, ended_by_abort{false}, first{true};
};

bool start_with_a_held_request(shell_fixture& f, held_request& h)
{
  f.fake->during_refresh_check = [&f, &h] {
    if (!h.first.exchange(false))
      return;
    h.in_request = true;
    h.ended_by_abort = wait_until([&f] { return f.fake->link_aborted.load(); });
    h.in_request = false;
  };
  f.shell->start_idle_thread();
  return wait_until([&h] { return h.in_request.load(); });
}

// The automatic refresh's request, held by a stalled link, ends only when the link is
// aborted; a command's pause aborts it, and the command's own requests go out again.
TEST_F(shell_fixture, a_pause_aborts_the_automatic_refresh_held_on_the_link)
{
  const struct
  {
    const char* name;
    bool typed_refresh_stopped; // the pause belongs to a refresh that a Ctrl-C stopped
    bool connection_check;      // a command that finds the daemon link held, before any pause
  } rows[] = {{"command", false, false}, {"stopped refresh", true, false}, {"connection check", false, true}};
  for (const auto& row : rows)
  {
    SCOPED_TRACE(row.name);
    make(0);
    held_request held;
    ASSERT_TRUE(start_with_a_held_request(*this, held));
    std::atomic<bool>& in_request = held.in_request;
    std::atomic<bool>& ended_by_abort = held.ended_by_abort;
    {
      zazorededa::scope_guard refresh;
      if (row.typed_refresh_stopped)
      {
        refresh = shell->manual_refresh_scope();
        // A Ctrl-C before the pause: it aborted the link itself, for the refresh's stop.
        shell->interrupt();
        EXPECT_TRUE(shell->stop_under_way());
      }
      if (row.connection_check)
      {
        const int stops_before = fake->stops.load();
        shell->claim_daemon_link();
        EXPECT_TRUE(ended_by_abort.load()) << "the check waited for the held request to time out";
        EXPECT_FALSE(in_request.load());
        EXPECT_GT(fake->stops.load(), stops_before) << "the automatic refresh was not stopped";
        EXPECT_EQ(fake->aborts.load(), 1);
        EXPECT_EQ(fake->abandons.load(), 0);
        // Given back at once: the check's own request goes out.
        EXPECT_FALSE(fake->link_aborted.load());
      }
      else
      {
        auto pause = shell->idle_pause_scope();
        EXPECT_TRUE(ended_by_abort.load()) << "the pause waited for the held request to time out";
        EXPECT_FALSE(in_request.load());
        // The pause's own abort, which gives the link back; not the abandon of a shell that ends.
        EXPECT_EQ(fake->aborts.load(), 1);
        EXPECT_EQ(fake->abandons.load(), 0);
        // Given back for the command; a stopped refresh keeps its abort until it ends.
        EXPECT_EQ(fake->link_aborted.load(), row.typed_refresh_stopped);
      }
      EXPECT_EQ(fake->link_aborted.load(), row.typed_refresh_stopped);
    }
    EXPECT_FALSE(fake->link_aborted.load());
    EXPECT_TRUE(shell->console_running());
    shell->close_wallet();
  }
}

// Whatever else of the console waits for the idle thread does not wait for its request either:
// exit and the end of input (the close joins the idle thread before it stores the wallet), and
// the auto-refresh setting (it takes the idle mutex). Each aborts the held request and goes on.
TEST_F(shell_fixture, closing_and_the_auto_refresh_setting_abort_the_held_request)
{
  const struct
  {
    const char* name;
    bool close;
  } rows[] = {{"exit", true}, {"set auto-refresh", false}};
  for (const auto& row : rows)
  {
    SCOPED_TRACE(row.name);
    make(0);
    held_request held;
    ASSERT_TRUE(start_with_a_held_request(*this, held));
    if (row.close)
    {
      EXPECT_TRUE(shell->close_wallet());
      EXPECT_EQ(fake->closes.load(), 1) << "the wallet was not stored";
    }
    else
      shell->publish_auto_refresh(false);
    EXPECT_TRUE(held.ended_by_abort.load()) << "it waited for the held request to time out";
    EXPECT_FALSE(held.in_request.load());
    EXPECT_EQ(fake->aborts.load(), 1);
    EXPECT_EQ(fake->abandons.load(), 0);
    EXPECT_FALSE(fake->link_aborted.load());
    shell->close_wallet();
  }
}

// A Ctrl-C that ends the shell frees a command stalled in a request when it abandons the link;
// that command may at once reach a question. The questions ended before: however long the
// rest of the Ctrl-C takes, the question reads nothing, and no password prompt reads either
// (one that read would hold the shell, signals ignored, until killed).
TEST_F(shell_fixture, a_command_that_the_ctrl_c_frees_finds_its_questions_ended)
{
  make(0);
  silent_stdin input;
  std::atomic<bool> asked{false};
  bool password_given = true, asked_during_the_ctrl_c = false;
  std::string answer = "unset";
  boost::thread command;
  fake->during_abandon = [&] {
    command = boost::thread([&] {
      password_given = bool(tools::password_container::prompt(false, "Wallet password"));
      answer = zazorededa::input_line("Is this okay?", true);
      asked = true;
    });
    // The rest of the Ctrl-C is slow: the command has all this time to ask.
    boost::this_thread::sleep_for(boost::chrono::milliseconds(300));
    asked_during_the_ctrl_c = asked.load();
  };
  testing::internal::CaptureStdout();
  shell->interrupt();
  ended_or_let_go(input, [&] { return asked.load(); }, "x\nn\n");
  command.join();
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_TRUE(asked_during_the_ctrl_c) << "a question read standard input after the Ctrl-C";
  EXPECT_EQ(out.find("password"), std::string::npos) << out;
  EXPECT_EQ(out.find("okay"), std::string::npos) << out;
  EXPECT_FALSE(password_given);
  EXPECT_EQ(answer, "");
  EXPECT_FALSE(shell->console_running());
  zazorededa::reopen_console_questions();
  zazorededa::mute_error_lines(false);
}

// The idle thread's own connection check goes through the same door, and so does the check
// of a command inside a pause: neither takes anything (each would wait for a mutex it holds).
// Only the console claims, so the case runs on a thread that makes the shell and so is its
// console: on any other thread the check would return before it looked at the pause.
TEST_F(shell_fixture, a_check_on_the_idle_thread_or_inside_a_pause_claims_nothing)
{
  std::atomic<bool> claimed{false}, idle_claim_returned{false}, idle_checked{false}, idle_half_over{false},
    checked{false};
  std::atomic<int> aborts_by_idle_check{-1}, aborts_in_pause{-1};
  boost::thread console([&] {
    make(0);
    fake->during_refresh_check = [&] {
      if (claimed.exchange(true))
        return;
      shell->claim_daemon_link();
      idle_claim_returned = true;
    };
    shell->start_idle_thread();
    idle_checked = wait_until([&] { return idle_claim_returned.load(); });
    aborts_by_idle_check = fake->aborts.load();
    idle_half_over = true;
    auto pause = shell->idle_pause_scope();
    // The pause itself may have aborted the busy idle thread; the check adds nothing.
    const int before = fake->aborts.load();
    shell->claim_daemon_link();
    aborts_in_pause = fake->aborts.load() - before;
    checked = true;
  });
  // The idle half ends within its own wait; only the pause half can hang.
  wait_until([&] { return idle_half_over.load(); });
  const bool returned = wait_until([&] { return checked.load(); });
  EXPECT_TRUE(idle_checked.load()) << "the idle thread's check did not return";
  EXPECT_EQ(aborts_by_idle_check.load(), 0);
  EXPECT_TRUE(returned) << "the check inside a pause waited for the pause's own lock";
  if (!returned)
  {
    // The console waits for ever on the idle mutex, and the close would wait behind it: the
    // shell is left to that thread, so that the case fails instead of hanging.
    console.detach();
    (void)shell.release();
    return;
  }
  console.join();
  EXPECT_EQ(aborts_in_pause.load(), 0);
  shell->close_wallet();
}

// A Ctrl-C that ends the shell while a command asks its question: the question reads end of
// input at once, though standard input stays open and says nothing, and no password prompt
// reads after it. Error lines from then on go to the log alone.
TEST_F(shell_fixture, a_ctrl_c_that_ends_the_shell_answers_the_question_with_end_of_input)
{
  make(0);
  silent_stdin input;
  std::atomic<bool> answered{false};
  std::string answer = "unset";
  bool at_end = false;
  testing::internal::CaptureStdout();
  boost::thread asker([&] {
    answer = zazorededa::input_line("Is this okay?", true);
    at_end = std::cin.eof();
    answered = true;
  });
  // The question waits: nothing was typed.
  boost::this_thread::sleep_for(boost::chrono::milliseconds(200));
  const bool waited = !answered.load();
  EXPECT_FALSE(zazorededa::error_lines_muted());
  shell->interrupt();
  const bool ended = ended_or_let_go(input, [&] { return answered.load(); }, "n\n");
  asker.join();
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_TRUE(waited) << "the question did not wait for its answer";
  EXPECT_TRUE(ended) << "the question still waited after the Ctrl-C";
  EXPECT_TRUE(at_end);
  EXPECT_EQ(answer, "");
  EXPECT_EQ(out, "Is this okay?  (Y/Yes/N/No): ");
  EXPECT_FALSE(shell->console_running());
  EXPECT_TRUE(zazorededa::console_questions_ended());
  EXPECT_TRUE(zazorededa::error_lines_muted());
  // A later question and a password prompt ask nothing: they would wait for ever here.
  EXPECT_EQ(zazorededa::input_line("Spend them now anyway?", true), "");
  EXPECT_TRUE(std::cin.eof());
  EXPECT_FALSE(tools::password_container::prompt(false, "Wallet password"));
  zazorededa::reopen_console_questions();
  zazorededa::mute_error_lines(false);
}

// A Ctrl-C looks whether a refresh runs and marks its stop in one step: the refresh cannot
// end in between, and leave the mark behind at the idle prompt that follows it, where the
// next Ctrl-C would only be taken as part of that stop. Here the refresh ends, and its
// prompt is drawn, from another thread while the Ctrl-C is at work.
TEST_F(shell_fixture, a_refresh_cannot_end_while_a_ctrl_c_marks_its_stop)
{
  make(0);
  zazorededa::scope_guard refresh = shell->manual_refresh_scope();
  std::atomic<bool> started{false}, ended{false};
  bool ended_during_ctrl_c = false;
  boost::thread ender;
  fake->during_interrupt = [&] {
    ender = boost::thread([&] {
      started = true;
      refresh.reset();
      shell->next_prompt();
      ended = true;
    });
    // The other thread runs; then time enough for it to end the refresh, were it free to.
    ASSERT_TRUE(wait_until([&] { return started.load(); }));
    for (int i = 0; i < 500 && !ended.load(); ++i)
      boost::this_thread::sleep_for(boost::chrono::milliseconds(1));
    ended_during_ctrl_c = ended.load();
  };
  shell->interrupt();
  ender.join();
  EXPECT_FALSE(ended_during_ctrl_c) << "the refresh ended while the Ctrl-C was marking its stop";
  EXPECT_EQ(fake->interrupts.load(), 1);
  // The prompt after the refresh ended the stop: a Ctrl-C now ends the shell.
  EXPECT_FALSE(shell->stop_under_way());
  shell->interrupt();
  EXPECT_FALSE(shell->console_running());
}

TEST_F(shell_fixture, signals_are_ignored_while_a_password_prompt_reads)
{
  make(0);
  tools::password_container::is_prompting = true;
  shell->on_signal(SIGTERM);
  shell->on_signal(SIGINT);
  EXPECT_TRUE(shell->console_running());
  tools::password_container::is_prompting = false;
  {
    auto scope = shell->manual_refresh_scope();
    shell->on_signal(SIGINT);
    EXPECT_EQ(fake->stops.load(), 1);
    EXPECT_TRUE(shell->console_running());
    shell->on_signal(SIGTERM); // ends the loop even during a refresh
    EXPECT_FALSE(shell->console_running());
  }
}

TEST_F(shell_fixture, lock_asks_until_the_right_password)
{
  make(0);
  fake->answers = {"wrong", "also wrong", "secret"};
  testing::internal::CaptureStdout();
  EXPECT_TRUE(shell->process_command({"lock"}));
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(fake->password_prompts.load(), 3);
  EXPECT_FALSE(shell->locked());
  EXPECT_FALSE(shell->in_command());
  EXPECT_EQ(out.find("Locked due to inactivity."), std::string::npos); // asked for by the user
  EXPECT_NE(out.find("The wallet password is required to unlock the console."), std::string::npos);
}

// The clearing codes go to a screen only: a script's output keeps its text.
TEST_F(shell_fixture, lock_clears_a_terminal_only)
{
  const std::string clearing = "\033[2K\033c\033[2J\033[3J\033[1;1H\r" + std::string(48, ' ') + "\r";
  for (bool terminal : {true, false})
  {
    SCOPED_TRACE(terminal ? "terminal" : "file");
    make(0);
    shell->set_stdout_terminal_for_test(terminal);
    fake->answers = {"secret"};
    testing::internal::CaptureStdout();
    EXPECT_TRUE(shell->process_command({"lock"}));
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_FALSE(shell->locked());
    EXPECT_EQ(out.find(clearing) != std::string::npos, terminal) << out;
    EXPECT_EQ(out.find('\033') != std::string::npos, terminal) << out;
    EXPECT_NE(out.find("The wallet password is required to unlock the console."), std::string::npos);
  }
}

TEST_F(shell_fixture, lock_with_background_sync_starts_and_stops_it)
{
  make(0);
  fake->sync = tools::BackgroundSyncReusePassword;
  fake->throw_on_stop_sync = true; // the first accepted password fails to stop syncing: ask again
  fake->answers = {"secret", "secret"};
  testing::internal::CaptureStdout();
  shell->process_command({"lock"});
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(fake->sync_starts.load(), 1);
  EXPECT_EQ(fake->sync_stops.load(), 2);
  EXPECT_FALSE(shell->locked());
}

TEST_F(shell_fixture, lock_at_end_of_input_ends_the_shell_instead_of_spinning)
{
  make(0);
  fake->answers = {"wrong"}; // then input ends
  testing::internal::CaptureStdout();
  EXPECT_TRUE(shell->process_command({"lock"}));
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(fake->password_prompts.load(), 2);
  EXPECT_TRUE(shell->locked());
  EXPECT_FALSE(shell->console_running());
  // Further commands never run while locked.
  fake->commands_run.clear();
  testing::internal::CaptureStdout();
  shell->process_command({"balance"});
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(fake->commands_run.count("balance"), 0u);
}

TEST(draw_uniform, rejects_the_biased_low_products)
{
  // n = 3: 2^64 mod 3 = 1, so a word whose product with 3 has low half 0 is drawn again.
  std::vector<std::uint64_t> words = {0, ~0ull};
  std::size_t i = 0;
  const std::uint64_t v = zazorededa::draw_uniform(10, 12, [&] { return words.at(i++); });
  EXPECT_EQ(i, 2u);
  EXPECT_EQ(v, 12u);
  // Bounds are inclusive and hit.
  std::uint64_t x = 0;
  std::set<std::uint64_t> seen;
  for (int k = 0; k < 2000; ++k)
    seen.insert(zazorededa::draw_uniform(5, 8, [&] { x = x * 6364136223846793005ull + 1442695040888963407ull; return x; }));
  EXPECT_EQ(seen, (std::set<std::uint64_t>{5, 6, 7, 8}));
}

} // namespace

namespace {

TEST_F(shell_fixture, inactivity_lock_asks_before_the_next_command_then_runs_it)
{
  make(1);
  std::atomic<bool> locked{false};
  clock->probe = [&](std::uint64_t) {
    if (shell->locked())
      locked = true;
  };
  shell->start_idle_thread();
  while (!locked)
    boost::this_thread::sleep_for(boost::chrono::milliseconds(1));
  shell->close_wallet();

  fake->answers = {"secret"};
  testing::internal::CaptureStdout();
  shell->process_command({"balance"});
  const std::string out = testing::internal::GetCapturedStdout();
  // Balloon wrapped at 45 columns (expected lines from Python's textwrap.wrap(width=45)).
  const std::string balloon =
    " __________________________________________\n"
    "/ I locked your TVRL wallet to protect you \\\n"
    "| while you were away                      |\n"
    "\\ see \"help set\" to configure/disable      /\n"
    " ------------------------------------------\n"
    "        \\   (__)\n"
    "         \\  (oo)\\_______\n"
    "            (__)\\       )\\/\\\n"
    "                ||----w |\n"
    "                ||     ||\n"
    "\n\n"
    "Locked due to inactivity. The wallet password is required to unlock the console.\n";
  EXPECT_NE(out.find(balloon), std::string::npos) << out;
  EXPECT_FALSE(shell->locked());
  EXPECT_EQ(fake->commands_run["balance"], 1);
}

} // namespace
