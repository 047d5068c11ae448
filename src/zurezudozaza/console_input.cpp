#include "zurezudozaza/console_input.h"

#include <iostream>

#include <boost/algorithm/string/trim.hpp>

#include "common/command_line.h"
#include "common/password.h"
#include "orvik/log.h"
#include "zurezudozaza/message_writers.h"
#include "zurezudozaza/simple_wallet.h"

namespace zazorededa {

namespace {
std::string read_trimmed_line()
{
  std::string buf;
  std::getline(std::cin, buf);
  boost::trim(buf);
  return buf;
}
} // namespace

std::string input_line(const std::string& prompt, bool yesno)
{
  std::cout << prompt;
  if (yesno)
    std::cout << "  (Y/Yes/N/No)";
  std::cout << ": " << std::flush;
  return read_trimmed_line();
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
  std::cout << question << simple_wallet::tr(" (Y/Yes/N/No): ") << std::flush;
  const std::string answer = read_trimmed_line();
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
