// Signals reach the stored function on a normal thread; console questions at end of input;
// a signal at a question or a password entry whatever part of an answer is held.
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
std::unique_ptr<zazorededa::simple_wallet> fresh_shell()
{
  zazorededa::reopen_console_questions();
  zazorededa::mute_error_lines(false);
  return std::make_unique<zazorededa::simple_wallet>(std::make_unique<test_shell::fake_backend>());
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

} // namespace
