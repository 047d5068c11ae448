// The engine's password requests: only a refresh the user started reads the console.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>

#include <boost/thread/thread.hpp>

#include "fake_backend.h"
#include "orvik/input_line_buffer.h"
#include "piped_stdin.h"
#include "support/log_capture.h"
#include "zurezudozaza/simple_wallet.h"

namespace {

using zazorededa::simple_wallet;

// Puts fd on standard input for the scope and the old one back afterwards.
class stdin_swap
{
public:
  explicit stdin_swap(int fd) : m_saved(::dup(STDIN_FILENO))
  {
    ::dup2(fd, STDIN_FILENO);
    ::close(fd);
    reset_streams();
  }
  ~stdin_swap()
  {
    ::dup2(m_saved, STDIN_FILENO);
    ::close(m_saved);
    reset_streams();
  }
  stdin_swap(const stdin_swap&) = delete;
  stdin_swap& operator=(const stdin_swap&) = delete;

private:
  static void reset_streams()
  {
    orvik::standard_input_lines().forget();
    std::clearerr(stdin);
    std::cin.clear();
  }
  int m_saved;
};

// A pipe on standard input holding text; what is still unread can be taken back.
struct pipe_with_leftovers_stdin
{
  explicit pipe_with_leftovers_stdin(const std::string& text)
  {
    int fds[2];
    EXPECT_EQ(0, ::pipe(fds));
    EXPECT_EQ(ssize_t(text.size()), ::write(fds[1], text.data(), text.size()));
    ::close(fds[1]);
    swap.reset(new stdin_swap(fds[0]));
  }
  std::string unread() const
  {
    std::string out;
    char buf[256];
    for (ssize_t n; (n = ::read(STDIN_FILENO, buf, sizeof buf)) > 0;)
      out.append(buf, std::size_t(n));
    return out;
  }
  std::unique_ptr<stdin_swap> swap;
};

std::unique_ptr<simple_wallet> make_shell_password_request(test_shell::fake_backend** fake = nullptr, std::uint32_t timeout = 0)
{
  auto backend = std::make_unique<test_shell::fake_backend>();
  backend->timeout = timeout;
  if (fake)
    *fake = backend.get();
  return std::make_unique<simple_wallet>(std::move(backend));
}

std::string as_string(const boost::optional<orvik::wipeable_string>& p)
{
  return p ? std::string(p->data(), p->size()) : std::string("<none>");
}

TEST(password_request, automatic_refresh_prints_the_hint_and_reads_nothing)
{
  auto shell = make_shell_password_request();
  // The engine is the caller here; it sees only its own interface.
  tools::i_vivero2_callback& callback = *shell;
  pipe_with_leftovers_stdin in("typed\n");
  testing::internal::CaptureStdout();
  const auto pwd = callback.on_get_password("to decrypt the outputs");
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_FALSE(pwd);
  EXPECT_EQ(out, "Password needed (to decrypt the outputs) - use the refresh command\n");
  EXPECT_EQ(in.unread(), "typed\n");
}

TEST(password_request, automatic_refresh_reads_nothing_while_a_command_refresh_waits_for_it)
{
  auto shell = make_shell_password_request();
  pipe_with_leftovers_stdin in("typed\n");
  testing::internal::CaptureStdout();
  boost::optional<orvik::wipeable_string> pwd;
  {
    // The typed refresh is marked while the idle thread's refresh still runs and asks.
    auto scope = shell->manual_refresh_scope();
    shell->set_auto_refresh_running(true);
    pwd = shell->on_get_password("to decrypt the outputs");
    shell->set_auto_refresh_running(false);
  }
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_FALSE(pwd);
  EXPECT_EQ(out, "Password needed (to decrypt the outputs) - use the refresh command\n");
  EXPECT_EQ(in.unread(), "typed\n");
}

TEST(password_request, locked_console_gets_nothing_even_during_a_command_refresh)
{
  auto shell = make_shell_password_request(nullptr, 1);
  // A real clock: the one-second timeout locks the console within a few seconds.
  shell->start_idle_thread();
  for (int i = 0; i < 10000 && !shell->locked(); ++i)
    boost::this_thread::sleep_for(boost::chrono::milliseconds(1));
  shell->close_wallet();
  ASSERT_TRUE(shell->locked());

  pipe_with_leftovers_stdin in("typed\n");
  testing::internal::CaptureStdout();
  boost::optional<orvik::wipeable_string> during, outside;
  {
    auto scope = shell->manual_refresh_scope();
    during = shell->on_get_password("reason");
  }
  outside = shell->on_get_password("reason");
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_FALSE(during);
  EXPECT_FALSE(outside);
  EXPECT_EQ(out, "");
  EXPECT_EQ(in.unread(), "typed\n");
}

TEST(password_request, command_refresh_prompts_on_the_terminal)
{
  struct row
  {
    const char* reason;
    std::string keys;
    std::string prompt;
    std::string result;
  };
  const row rows[] = {
    {"to sign", "hunter 2\n", "Enter password (to sign): \n", "hunter 2"},
    {"", "pw\r", "Enter password: \n", "pw"},
    {nullptr, "\n", "Enter password: \n", ""},
    {"to sign", "ab\x7f" "c\n", "Enter password (to sign): \n", "ac"},
  };
  auto shell = make_shell_password_request();
  for (const row& r : rows)
  {
    terminal_stdin term(r.keys);
    testing::internal::CaptureStdout();
    boost::optional<orvik::wipeable_string> pwd;
    {
      auto scope = shell->manual_refresh_scope();
      pwd = shell->on_get_password(r.reason);
    }
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, r.prompt) << r.keys;
    EXPECT_EQ(as_string(pwd), r.result) << r.keys;
  }
  EXPECT_FALSE(shell->is_manual_refresh_running());
}

TEST(password_request, command_refresh_reads_a_line_from_a_pipe)
{
  auto shell = make_shell_password_request();
  pipe_with_leftovers_stdin in("from a file\nnext line\n");
  testing::internal::CaptureStdout();
  boost::optional<orvik::wipeable_string> pwd;
  {
    auto scope = shell->manual_refresh_scope();
    pwd = shell->on_get_password("reason");
  }
  const std::string out = testing::internal::GetCapturedStdout();
  // Not a terminal: no prompt text, one line taken.
  EXPECT_EQ(out, "");
  EXPECT_EQ(as_string(pwd), "from a file");
  std::string rest;
  std::getline(std::cin, rest);
  EXPECT_EQ(rest, "next line");
}

TEST(password_request, end_of_input_on_the_terminal_gives_nothing_and_logs)
{
  log_capture log("wallet.zurezudozaza:ERROR");
  auto shell = make_shell_password_request();
  for (const std::string& keys : {std::string("\x04"), std::string("half\x04")})
  {
    log.clear();
    terminal_stdin term(keys);
    testing::internal::CaptureStdout();
    boost::optional<orvik::wipeable_string> pwd;
    {
      auto scope = shell->manual_refresh_scope();
      pwd = shell->on_get_password("reason");
    }
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_FALSE(pwd);
    EXPECT_EQ(out, "Enter password (reason): ");
    EXPECT_EQ(log.count("wallet.zurezudozaza|ERROR|Failed to read password"), 1u) << log.text();
    EXPECT_FALSE(log.has("half"));
  }
}

} // namespace
