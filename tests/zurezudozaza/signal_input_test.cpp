// Signals reach the stored function on a normal thread; console questions at end of input;
// a signal at a question or a password entry whatever part of an answer is held; the
// prompt's gate against a Ctrl-C that is deciding.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <iostream>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>

#include "common/password.h"
#include "common/signal_handler.h"
#include "fake_backend.h"
#include "piped_stdin.h"
#include "zurezudozaza/console_input.h"
#include "zurezudozaza/message_writers.h"
#include "zurezudozaza/simple_wallet.h"

namespace {

TEST(signal_handler, runs_the_function_off_signal_context_and_survives_a_burst)
{
  std::mutex m; // taking a lock here is only safe because this is not a signal handler
  std::atomic<int> ints{0}, terms{0};
  std::atomic<bool> other_thread{false};
  const auto main_id = std::this_thread::get_id();
  ASSERT_TRUE(tools::signal_handler::install([&](int type) {
    std::lock_guard<std::mutex> l(m);
    if (std::this_thread::get_id() != main_id)
      other_thread = true;
    if (type == SIGINT)
      ++ints;
    else if (type == SIGTERM)
      ++terms;
  }));
  for (int i = 0; i < 500; ++i)
    ::raise(i % 2 ? SIGINT : SIGTERM);
  ::raise(SIGPIPE); // ignored: the test process lives on
  for (int i = 0; i < 2000 && ints + terms < 500; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_EQ(ints.load(), 250);
  EXPECT_EQ(terms.load(), 250);
  EXPECT_TRUE(other_thread.load());

  tools::signal_handler::reset();
  ::raise(SIGINT); // no function stored: nothing happens
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(ints.load(), 250);
}

struct cin_from
{
  explicit cin_from(const std::string& text) : m_in(text), m_old(std::cin.rdbuf(m_in.rdbuf())) {}
  ~cin_from()
  {
    std::cin.rdbuf(m_old);
    std::cin.clear();
  }
  std::istringstream m_in;
  std::streambuf* m_old;
};

TEST(console_input, confirmations_and_lines)
{
  // A signal in an earlier case ended the questions for the whole process.
  zazorededa::reopen_console_questions();
  testing::internal::CaptureStdout();
  {
    cin_from in("  Yes  \n");
    EXPECT_TRUE(zazorededa::simple_wallet::user_confirms("Go on?"));
  }
  {
    cin_from in("no\n");
    EXPECT_FALSE(zazorededa::simple_wallet::user_confirms("Go on?"));
  }
  {
    cin_from in("y"); // end of input answers no, whatever was read
    EXPECT_FALSE(zazorededa::simple_wallet::user_confirms("Go on?"));
  }
  {
    cin_from in("\t label text \n");
    EXPECT_EQ(zazorededa::input_line("Label", true), "label text");
  }
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(out, "Go on? (Y/Yes/N/No): Go on? (Y/Yes/N/No): Go on? (Y/Yes/N/No): Label  (Y/Yes/N/No): ");
}

} // namespace

namespace {

// Whether the flag came up within a bound far above what a loaded machine takes: a wait in
// poll looks again every 100 ms.
bool comes_up(const std::atomic<bool>& flag)
{
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!flag.load() && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  return flag.load();
}

// A shell whose questions are open, as a process starts.
std::unique_ptr<zazorededa::simple_wallet> fresh_shell(test_shell::fake_backend** fake = nullptr)
{
  zazorededa::reopen_console_questions();
  zazorededa::mute_error_lines(false);
  auto backend = std::make_unique<test_shell::fake_backend>();
  if (fake)
    *fake = backend.get();
  return std::make_unique<zazorededa::simple_wallet>(std::move(backend));
}

// Part of an answer on a pipe that stays open, at a yes/no question and at a password entry
// off a terminal: SIGTERM and SIGINT each let the question go with end of input, and end
// the console, though the rest of the line never comes.
TEST(signal_at_a_question, part_of_an_answer_never_holds_the_signal)
{
  for (const int sig : {SIGTERM, SIGINT})
  {
    for (const bool password : {false, true})
    {
      SCOPED_TRACE(std::string(sig == SIGINT ? "SIGINT" : "SIGTERM") + (password ? " at a password" : " at a question"));
      auto shell = fresh_shell();
      silent_stdin input;
      std::atomic<bool> answered{false};
      std::string answer = "unset";
      bool at_end = false;
      testing::internal::CaptureStdout();
      std::thread asker([&] {
        if (password)
        {
          const auto entry = tools::password_container::prompt(false, "Wallet password");
          answer = entry ? std::string(entry->password().data(), entry->password().size()) : "<none>";
        }
        else
          answer = zazorededa::input_line("Is this okay?", true);
        at_end = std::cin.eof();
        answered = true;
      });
      input.type("y");
      // Time for the question to take the part and wait for the rest.
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      const bool waited = !answered.load();
      shell->on_signal(sig);
      const bool ended = comes_up(answered);
      // The rest of the line lets a question that waits in a read go.
      input.type("es\n");
      asker.join();
      testing::internal::GetCapturedStdout();
      EXPECT_TRUE(waited) << "the question took part of a line as its answer";
      EXPECT_TRUE(ended) << "the question still waited after the signal";
      EXPECT_TRUE(at_end);
      EXPECT_EQ(answer, password ? "<none>" : "");
      EXPECT_FALSE(shell->console_running());
    }
  }
  zazorededa::reopen_console_questions();
  zazorededa::mute_error_lines(false);
}

// A Ctrl-C that has found no prompt reading and not yet ended the questions: a password
// prompt on the terminal that starts meanwhile waits at the gate until the Ctrl-C is done,
// and then reads nothing. Free of the gate it would read the terminal, the signals ignored,
// after the shell had ended.
TEST(prompt_gate, a_prompt_that_starts_while_a_ctrl_c_decides_reads_nothing)
{
  test_shell::fake_backend* fake = nullptr;
  auto shell = fresh_shell(&fake);
  terminal_stdin term;
  std::atomic<bool> once{false}, started{false}, returned{false};
  bool given = true, returned_while_deciding = true, read_while_deciding = true;
  std::thread prompter;
  fake->during_abandoned_check = [&] {
    if (once.exchange(true))
      return;
    prompter = std::thread([&] {
      started = true;
      given = bool(tools::password_container::prompt(false, "Wallet password"));
      returned = true;
    });
    // The prompt has all this time to start reading, were it free to.
    comes_up(started);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    returned_while_deciding = returned.load();
    read_while_deciding = tools::password_container::is_prompting.load();
  };
  testing::internal::CaptureStdout();
  shell->on_signal(SIGINT);
  const bool ended = comes_up(returned);
  // A line lets a prompt that reads the terminal go.
  term.type("x\n");
  prompter.join();
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_TRUE(once.load()) << "the Ctrl-C never looked at the link";
  EXPECT_FALSE(returned_while_deciding);
  EXPECT_FALSE(read_while_deciding) << "the prompt read the terminal while the Ctrl-C was deciding";
  EXPECT_TRUE(ended) << "the prompt read the terminal after the Ctrl-C had ended the shell";
  EXPECT_FALSE(given);
  EXPECT_EQ(out.find("Wallet password"), std::string::npos) << out;
  EXPECT_FALSE(shell->console_running());
  zazorededa::reopen_console_questions();
  zazorededa::mute_error_lines(false);
}

// What one case typed and its questions did not read never answers the next case's.
TEST(silent_stdin, leaves_no_typed_answer_to_the_next_case)
{
  zazorededa::reopen_console_questions();
  testing::internal::CaptureStdout();
  {
    silent_stdin first;
    first.type("n\nleft over\n");
    EXPECT_EQ(zazorededa::input_line("First?"), "n");
  }
  std::string answer = "unset";
  bool waited = false;
  {
    silent_stdin second;
    std::atomic<bool> answered{false};
    std::thread asker([&] {
      answer = zazorededa::input_line("Second?");
      answered = true;
    });
    // Nothing typed in this case yet: the question waits for it.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    waited = !answered.load();
    second.type("fresh\n");
    asker.join();
  }
  testing::internal::GetCapturedStdout();
  EXPECT_TRUE(waited) << "an earlier case's line answered the question";
  EXPECT_EQ(answer, "fresh");
}

} // namespace
