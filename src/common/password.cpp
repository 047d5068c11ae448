#include "common/password.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <termios.h>
#include <unistd.h>

#include "orvik/input_line_buffer.h"

namespace tools {

namespace {

constexpr char BACKSPACE = 127;

bool is_cin_tty() noexcept
{
  return 0 != ::isatty(STDIN_FILENO);
}

// Keeps the terminal in non-canonical mode (and without echo when hiding) for the
// whole entry, so no byte that arrives between two reads is ever echoed, and
// restores the saved attributes on every way out.
class terminal_mode
{
public:
  explicit terminal_mode(bool hide_input) : m_saved_ok(::tcgetattr(STDIN_FILENO, &m_saved) == 0)
  {
    if (!m_saved_ok)
      return;
    termios t = m_saved;
    t.c_lflag &= ~ICANON;
    if (hide_input)
      t.c_lflag &= ~ECHO;
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    ::tcsetattr(STDIN_FILENO, TCSANOW, &t);
  }
  ~terminal_mode()
  {
    if (m_saved_ok)
      ::tcsetattr(STDIN_FILENO, TCSANOW, &m_saved);
  }
  terminal_mode(const terminal_mode&) = delete;
  terminal_mode& operator=(const terminal_mode&) = delete;

private:
  termios m_saved;
  bool m_saved_ok;
};

// One byte from the terminal; false at end of input or on a read error.
bool read_byte(char& c)
{
  for (;;)
  {
    const ssize_t n = ::read(STDIN_FILENO, &c, 1);
    if (n == 1)
      return true;
    if (n < 0 && errno == EINTR)
      continue;
    return false;
  }
}

bool read_from_tty(orvik::wipeable_string& pass, bool hide_input)
{
  pass.reserve(password_container::max_password_size);
  terminal_mode mode(hide_input);
  while (pass.size() < password_container::max_password_size)
  {
    char ch;
    if (!read_byte(ch) || ch == 4)
      return false;
    if (ch == '\n' || ch == '\r')
    {
      std::cout << std::endl;
      return true;
    }
    if (ch == BACKSPACE)
    {
      if (!pass.empty())
      {
        pass.pop_back();
        if (!hide_input)
          std::cout << "\b\b\b   \b\b\b" << std::flush;
      }
      else if (!hide_input)
        std::cout << "\b\b  \b\b" << std::flush;
      continue;
    }
    pass.push_back(ch);
  }
  return true;
}

// No answer will come: the reader sees the end of input, as a read at the end leaves it.
void leave_input_at_its_end()
{
  std::cin.setstate(std::ios::eofbit | std::ios::failbit);
}

// Off a pipe or a file: from standard input's buffer, which the console and the questions
// take from too, waiting in poll only, so the end of the questions lets it go whatever part of
// the entry is held.
bool read_from_file(orvik::wipeable_string& pass)
{
  if (orvik::cin_reads_standard_input())
  {
    const orvik::line_take got = orvik::standard_input_lines().wait_take(
      pass, [] { return password_container::input_ended.load(); }, -1, "\n\r",
      password_container::max_password_size);
    switch (got)
    {
    case orvik::line_take::entry:
      return true;
    case orvik::line_take::rest:
      std::cin.setstate(std::ios::eofbit);
      return true;
    case orvik::line_take::ended:
      leave_input_at_its_end();
      return true;
    case orvik::line_take::none:
      break;
    }
    leave_input_at_its_end();
    return false;
  }
  // A test's own stream in std::cin: it never waits.
  pass.reserve(password_container::max_password_size);
  for (std::size_t i = 0; i < password_container::max_password_size; ++i)
  {
    char ch = 0;
    std::cin.get(ch);
    if (!std::cin.good())
    {
      if (std::cin.eof())
        return true;
      return false;
    }
    if (ch == '\n' || ch == '\r')
      return true;
    pass.push_back(ch);
  }
  return true;
}

struct prompting_flag
{
  prompting_flag() { password_container::is_prompting.exchange(true); }
  ~prompting_flag() { password_container::is_prompting.exchange(false); }
};

} // namespace

std::atomic<bool> password_container::is_prompting(false);
std::atomic<bool> password_container::input_ended(false);
std::mutex password_container::prompt_gate;

password_container::password_container() noexcept : m_password() {}

password_container::password_container(std::string&& password) noexcept : m_password(std::move(password)) {}

password_container::password_container(const orvik::wipeable_string& password) noexcept
  : m_password(password)
{
}

password_container::~password_container() noexcept
{
  m_password.clear();
}

std::optional<password_container> password_container::prompt(bool verify, const char* message,
                                                             bool hide_input)
{
  std::unique_lock<std::mutex> gate(prompt_gate);
  if (input_ended.load())
  {
    leave_input_at_its_end();
    return std::nullopt;
  }
  password_container entry;
  password_container confirmation;

  // Off a terminal the read waits on the input buffer, which the end of input (a Ctrl-C's
  // included) lets go at once: nothing to keep the shell's signals from. At a terminal the
  // entry holds the terminal's mode until it ends, and the signals wait for it.
  if (!is_cin_tty())
  {
    gate.unlock();
    if (read_from_file(entry.m_password))
      return {std::move(entry)};
    return std::nullopt;
  }
  prompting_flag flag;
  gate.unlock();

  for (;;)
  {
    if (message)
      std::cout << message << ": " << std::flush;
    if (!read_from_tty(entry.m_password, hide_input))
      return std::nullopt;
    if (!verify)
      return {std::move(entry)};
    std::cout << "Confirm password: " << std::flush;
    if (!read_from_tty(confirmation.m_password, hide_input))
      return std::nullopt;
    if (entry.m_password == confirmation.m_password)
      return {std::move(entry)};
    std::cout << "Passwords do not match! Please try again." << std::endl;
    entry.m_password.clear();
    confirmation.m_password.clear();
  }
}

std::optional<login> login::parse(std::string&& userpass, bool verify,
                                  const std::function<std::optional<password_container>(bool)>& prompt)
{
  login out;
  // Wipes the caller's text (and this copy) however we leave.
  password_container wiper(std::move(userpass));
  const orvik::wipeable_string& text = wiper.password();
  const char* begin = text.data();
  const char* const colon = static_cast<const char*>(std::memchr(begin, ':', text.size()));
  if (!colon)
  {
    std::optional<password_container> pass = prompt(verify);
    if (!pass)
      return std::nullopt;
    out.password = std::move(*pass);
    out.username.assign(begin, text.size());
  }
  else
  {
    out.username.assign(begin, static_cast<std::size_t>(colon - begin));
    out.password = password_container(orvik::wipeable_string(colon + 1, text.size() - (colon + 1 - begin)));
  }
  return {std::move(out)};
}

} // namespace tools
