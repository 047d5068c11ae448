#include "zurezudozaza/console_input.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <iostream>

#include <boost/algorithm/string/trim.hpp>

#include "common/command_line.h"
#include "common/password.h"
#include "orvik/console_handler.h"
#include "orvik/log.h"
#include "zurezudozaza/message_writers.h"
#include "zurezudozaza/simple_wallet.h"

namespace zazorededa {

namespace {
std::atomic<bool> questions_ended{false};

// Written by wake_console_questions() to wake a question that waits for its line.
struct wake_pipe
{
  int read_end = -1;
  int write_end = -1;
  wake_pipe()
  {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) == 0)
    {
      read_end = fds[0];
      write_end = fds[1];
    }
  }
};

wake_pipe& question_wake()
{
  // Never destroyed: a Ctrl-C may come while static objects are torn down.
  static wake_pipe* pipe = new wake_pipe();
  return *pipe;
}

// Whether a line may be waiting where the descriptor does not show it; when that cannot be
// told, the line is read as it always was.
bool input_buffered()
{
  return orvik::cin_buffered_input() != orvik::cin_read_ahead::none;
}

// True when a line (or the end of input) can be read; false once the questions ended.
bool wait_for_input()
{
  if (questions_ended.load())
    return false;
  if (input_buffered())
    return true;
  const wake_pipe& wake = question_wake();
  if (wake.read_end < 0)
    return true;
  for (;;)
  {
    struct pollfd fds[2] = {{0, POLLIN, 0}, {wake.read_end, POLLIN, 0}};
    const int r = ::poll(fds, 2, -1);
    if (questions_ended.load())
      return false;
    if (r < 0 && errno == EINTR)
      continue;
    // Readable, closed or in error: getline says which.
    return true;
  }
}

// The answer to a question nobody will type: end of input, as the callers read it.
std::string no_answer()
{
  std::cin.setstate(std::ios::eofbit | std::ios::failbit);
  return std::string();
}

// Shows the question (unless the questions ended: then it is not asked at all) and reads
// its line.
std::string ask(const std::string& question)
{
  if (questions_ended.load())
    return no_answer();
  std::cout << question << std::flush;
  if (!wait_for_input())
    return no_answer();
  std::string buf;
  std::getline(std::cin, buf);
  boost::trim(buf);
  return buf;
}
} // namespace

void mark_console_questions_ended()
{
  questions_ended.store(true);
  tools::password_container::input_ended.store(true);
}

void wake_console_questions()
{
  // The byte stays: every later wait wakes on it too (the pipe never blocks the writer).
  const wake_pipe& wake = question_wake();
  if (wake.write_end >= 0)
  {
    const char b = 0;
    ssize_t r = ::write(wake.write_end, &b, 1);
    (void)r;
  }
}

bool console_questions_ended()
{
  return questions_ended.load();
}

void reopen_console_questions()
{
  questions_ended.store(false);
  tools::password_container::input_ended.store(false);
  const wake_pipe& wake = question_wake();
  char b;
  while (wake.read_end >= 0 && ::read(wake.read_end, &b, 1) == 1)
  {
  }
}

std::string input_line(const std::string& prompt, bool yesno)
{
  return ask(prompt + (yesno ? "  (Y/Yes/N/No)" : "") + ": ");
}

orvik::wipeable_string input_secure_line(const char* prompt)
{
  // Seeds and keys are secrets: never echoed.
  auto pwd_container = tools::password_container::prompt(false, prompt, true);
  if (!pwd_container)
  {
    LOG_ERROR_CAT("wallet.zurezudozaza", "Failed to read secure line");
    return orvik::wipeable_string();
  }
  orvik::wipeable_string buf = pwd_container->password();
  buf.trim();
  return buf;
}

bool simple_wallet::user_confirms(const std::string& question)
{
  const std::string answer = ask(question + simple_wallet::tr(" (Y/Yes/N/No): "));
  return !std::cin.eof() && command_line::is_yes(answer);
}

bool command_confirmed(const std::string& question)
{
  if (simple_wallet::user_confirms(question))
    return true;
  note_nothing_confirmed();
  return false;
}

} // namespace zazorededa
