#include "zurezudozaza/console_input.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <iostream>

#include <boost/algorithm/string/trim.hpp>

#include "common/command_line.h"
#include "common/password.h"
#include "orvik/input_line_buffer.h"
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

// The answer to a question nobody will type: end of input, as the callers read it.
std::string no_answer()
{
  std::cin.setstate(std::ios::eofbit | std::ios::failbit);
  return std::string();
}

// Shows the question (unless the questions ended: then it is not asked at all) and takes
// its line from standard input's buffer, waiting in poll only, so that the end of the
// questions lets it go whatever part of a line is held. At the end of input std::cin is left
// at its end, as a read through it would leave it.
std::string ask(const std::string& question)
{
  if (questions_ended.load())
    return no_answer();
  std::cout << question << std::flush;
  std::string buf;
  if (!orvik::cin_reads_standard_input())
  {
    // A test's own stream: it never waits.
    std::getline(std::cin, buf);
  }
  else
  {
    switch (orvik::standard_input_lines().wait_take(buf, [] { return questions_ended.load(); },
                                                     question_wake().read_end))
    {
    case orvik::line_take::entry:
      break;
    case orvik::line_take::rest:
      std::cin.setstate(std::ios::eofbit);
      break;
    case orvik::line_take::ended:
    case orvik::line_take::none:
      return no_answer();
    }
  }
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
