// Signals reach the stored function on a normal thread; console questions at end of input.
#include <gtest/gtest.h>

#include <signal.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <sstream>
#include <thread>

#include "common/signal_handler.h"
#include "zurezudozaza/console_input.h"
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
