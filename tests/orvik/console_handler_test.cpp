// The input thread hand-over: stop and cancel end a pending read within one poll, and lines
// read ahead with an earlier one are handed over without more input. The line buffer under
// it hands on whole lines only, as std::getline cuts them.
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "orvik/console_handler.h"
#include "orvik/input_line_buffer.h"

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
  orvik::standard_input_lines().forget();
  std::cin.clear();
  ::dup2(saved_stdin, 0);
  ::close(saved_stdin);
  ::close(fds[0]);
}

} // namespace

namespace {

// Standard input on a pipe that stays open, as a script driving the console holds it.
class open_pipe_stdin : public testing::Test
{
protected:
  void SetUp() override
  {
    ASSERT_EQ(::pipe(m_fds), 0);
    m_saved_stdin = ::dup(0);
    ASSERT_EQ(::dup2(m_fds[0], 0), 0);
    forget_stdin_buffer();
  }
  void TearDown() override
  {
    ::close(m_fds[1]);
    ::dup2(m_saved_stdin, 0);
    ::close(m_saved_stdin);
    ::close(m_fds[0]);
    forget_stdin_buffer();
  }
  // What one case left in standard input's buffer, or its end of input, is not the next
  // case's.
  static void forget_stdin_buffer()
  {
    orvik::standard_input_lines().forget();
    std::cin.clear();
  }
  // One write, as a script hands several lines over at once.
  void write_all(const std::string& text)
  {
    ASSERT_EQ(::write(m_fds[1], text.data(), text.size()), ssize_t(text.size()));
  }

  // The next line the reader hands over; "(no line)" when none came within the bound, after
  // the request was cancelled so that the reader lets go.
  static std::string next_line(orvik::async_stdin_reader& reader)
  {
    std::string line;
    std::atomic<bool> done{false};
    bool ok = false;
    std::thread asker([&] {
      ok = reader.get_line(line);
      done = true;
    });
    // The write end stays open: only a reader that looks at what was read ahead gets here.
    if (!within_bound(done))
      reader.cancel();
    asker.join();
    return ok ? line : std::string("(no line)");
  }

  // Whether the flag came up within a bound far above a loaded machine's few select periods.
  static bool within_bound(const std::atomic<bool>& flag)
  {
    const auto t0 = clock_type::now();
    while (!flag.load() && ms_since(t0) < 20000)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return flag.load();
  }

  int m_fds[2] = {-1, -1};
  int m_saved_stdin = -1;
};

TEST_F(open_pipe_stdin, two_lines_in_one_write_are_both_read)
{
  orvik::async_stdin_reader reader(0);
  write_all("address\nbalance\n");
  EXPECT_EQ(next_line(reader), "address");
  EXPECT_EQ(next_line(reader), "balance");
  // A line held and a stop asked: the stop wins, and the line stays for the next reader.
  write_all("one\ntwo\n");
  EXPECT_EQ(next_line(reader), "one");
  reader.stop();
  std::string line;
  EXPECT_FALSE(reader.get_line(line));
  std::getline(std::cin, line);
  EXPECT_EQ(line, "two");
}

TEST_F(open_pipe_stdin, a_command_after_an_answer_in_the_same_write_is_read)
{
  orvik::async_stdin_reader reader(0);
  write_all("set\n");
  EXPECT_EQ(next_line(reader), "set");
  // The command asks its question on this thread while no request is pending.
  write_all("answer\nnext command\n");
  std::string answer;
  std::getline(std::cin, answer);
  EXPECT_EQ(answer, "answer");
  EXPECT_EQ(next_line(reader), "next command");
}

TEST_F(open_pipe_stdin, part_of_a_line_leaves_the_reader_free_to_stop)
{
  orvik::async_stdin_reader reader(0);
  write_all("first\nsec");
  EXPECT_EQ(next_line(reader), "first");
  // Read now, the line would hold the reader until its end comes; it waits in select instead.
  std::thread asker([&] {
    std::string line;
    EXPECT_FALSE(reader.get_line(line));
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(150));
  std::atomic<bool> stopped{false};
  std::thread stopper([&] {
    reader.stop();
    stopped = true;
  });
  EXPECT_TRUE(within_bound(stopped)) << "stop waited for the end of a line";
  if (!stopped.load())
    write_all("\n");
  stopper.join();
  asker.join();
}

// Part of a line alone on the pipe, as a script that has not finished its line leaves it:
// the reader takes it into the buffer and waits in poll for the rest, so a stop ends it at
// once, and the part is still there for whoever reads next.
TEST_F(open_pipe_stdin, part_of_a_line_alone_never_holds_a_stop)
{
  orvik::async_stdin_reader reader(0);
  std::atomic<bool> returned{false};
  bool got_line = true;
  std::thread asker([&] {
    std::string line;
    got_line = reader.get_line(line);
    returned = true;
  });
  // The request is pending when the part comes, so the reader goes for it at once.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  write_all("bala");
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const bool waited = !returned.load();
  std::atomic<bool> stopped{false};
  std::thread stopper([&] {
    reader.stop();
    stopped = true;
  });
  const bool stopped_in_time = within_bound(stopped);
  // The rest of the line lets a reader that waits in a read for it go.
  write_all("nce\n");
  stopper.join();
  asker.join();
  EXPECT_TRUE(waited) << "the reader handed on part of a line";
  EXPECT_TRUE(stopped_in_time) << "stop waited for the end of a line";
  EXPECT_FALSE(got_line);
  if (stopped_in_time)
  {
    std::string line;
    std::getline(std::cin, line);
    EXPECT_EQ(line, "balance");
  }
}

} // namespace

namespace {

// A pipe holding a text and closed: the buffer hands on the lines std::getline cuts from the
// same text, the last one cut off by the end of input as the rest.
TEST(input_line_buffer, hands_on_the_lines_getline_cuts)
{
  const std::string texts[] = {"", "\n", "a", "a\n", "a\nb", "a\n\nb\n", "x\r\ny \n", std::string(10000, 'z') + "\nend"};
  for (const std::string& text : texts)
  {
    SCOPED_TRACE(text.substr(0, 12));
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    ASSERT_EQ(::write(fds[1], text.data(), text.size()), ssize_t(text.size()));
    ::close(fds[1]);
    std::vector<std::string> got;
    {
      orvik::input_line_buffer lines(fds[0]);
      std::string line;
      for (orvik::line_take t; (t = lines.take(line)) != orvik::line_take::ended;)
      {
        ASSERT_NE(t, orvik::line_take::none) << "a closed pipe held no whole line";
        got.push_back(line + (t == orvik::line_take::rest ? "<end>" : ""));
      }
    }
    ::close(fds[0]);
    std::vector<std::string> want;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
      want.push_back(line + (in.eof() ? "<end>" : ""));
    EXPECT_EQ(got, want);
  }
}

} // namespace
