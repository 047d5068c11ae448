// The input thread hand-over: stop and cancel end a pending read within one poll.
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "orvik/console_handler.h"

namespace {

using clock_type = std::chrono::steady_clock;

long ms_since(clock_type::time_point t)
{
  return long(std::chrono::duration_cast<std::chrono::milliseconds>(clock_type::now() - t).count());
}

// A pipe nobody writes to: select never reports it readable.
struct silent_pipe
{
  int fds[2];
  silent_pipe() { EXPECT_EQ(::pipe(fds), 0); }
  ~silent_pipe()
  {
    ::close(fds[0]);
    ::close(fds[1]);
  }
};

TEST(async_stdin_reader, cancel_ends_the_wait_at_once)
{
  silent_pipe p;
  orvik::async_stdin_reader reader(p.fds[0]);
  std::thread canceller([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    reader.cancel();
  });
  const auto t0 = clock_type::now();
  std::string line;
  EXPECT_FALSE(reader.get_line(line));
  EXPECT_LT(ms_since(t0), 1000); // ten select periods: a loaded machine is slow, not stuck
  EXPECT_TRUE(reader.cancelled());
  canceller.join();
}

TEST(async_stdin_reader, stop_joins_within_a_poll_period)
{
  silent_pipe p;
  orvik::async_stdin_reader reader(p.fds[0]);
  std::atomic<bool> returned{false};
  std::thread asker([&] {
    std::string line;
    EXPECT_FALSE(reader.get_line(line));
    returned = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(150));
  const auto t0 = clock_type::now();
  reader.stop();
  const long took = ms_since(t0);
  asker.join();
  EXPECT_TRUE(returned);
  EXPECT_LE(took, 1000) << "stop waits one 100 ms select period (ten of them on a loaded machine)";
  std::string line;
  EXPECT_FALSE(reader.get_line(line)); // stopped: every read fails at once
  reader.stop();                       // a second stop does nothing
}

TEST(async_console_handler, stop_from_another_thread_ends_the_loop)
{
  silent_pipe p;
  orvik::async_console_handler handler(p.fds[0]);
  std::atomic<int> prompts{0};
  std::thread stopper([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    handler.stop();
  });
  testing::internal::CaptureStdout();
  EXPECT_TRUE(handler.run([&] { ++prompts; return std::string(); }, "",
                          [](const std::optional<std::string>&) { return true; }));
  testing::internal::GetCapturedStdout();
  stopper.join();
  EXPECT_EQ(prompts.load(), 1);
}

} // namespace

namespace {

// After a cancel the input thread must not read ahead: a line typed while a command
// reads the terminal itself belongs to that command.
TEST(async_stdin_reader, a_cancelled_request_is_taken_back)
{
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  const int saved_stdin = ::dup(0);
  ASSERT_EQ(::dup2(fds[0], 0), 0);
  {
    orvik::async_stdin_reader reader(0);
    std::string line;
    std::thread canceller([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      reader.cancel();
    });
    EXPECT_FALSE(reader.get_line(line));
    EXPECT_TRUE(reader.cancelled());
    canceller.join();
    // A command now reads its own answer directly; the input thread stays away.
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
    ASSERT_EQ(::write(fds[1], "answer\n", 7), 7);
    std::string answer;
    std::getline(std::cin, answer);
    EXPECT_EQ(answer, "answer");
    ASSERT_EQ(::write(fds[1], "next command\n", 13), 13);
    // The loop asks again and gets the next line, not a stale answer.
    EXPECT_TRUE(reader.get_line(line));
    EXPECT_FALSE(reader.cancelled());
    EXPECT_EQ(line, "next command");
    ::close(fds[1]);
    EXPECT_FALSE(reader.get_line(line)); // end of input
    EXPECT_TRUE(reader.eos());
    reader.stop();
  }
  std::cin.clear();
  ::dup2(saved_stdin, 0);
  ::close(saved_stdin);
  ::close(fds[0]);
}

} // namespace
