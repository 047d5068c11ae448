#include "common/command_line.h"

#include <cctype>
#include <cstring>

#include "common/i18n.h"
#include "orvik/log.h"

namespace command_line {

namespace {

const char* tr(const char* s)
{
  return i18n_translate(s, "command_line");
}

// Equal length, and equal bytes once both are upper-cased by the C locale in force.
bool equals_ignore_case(const std::string& a, const std::string& b)
{
  if (a.size() != b.size())
    return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (std::toupper(static_cast<unsigned char>(a[i])) != std::toupper(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

} // namespace

bool is_yes(const std::string& str)
{
  if (str == "y" || str == "Y")
    return true;
  return equals_ignore_case("yes", str) || equals_ignore_case(tr("yes"), str);
}

std::vector<std::string> arguments_masking(int argc, char** argv, const std::vector<std::string>& option_names)
{
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i)
  {
    const std::string arg = argv[i];
    args.push_back(arg);
    for (const std::string& option_name : option_names)
    {
      if (arg == option_name && i + 1 < argc)
      {
        args.emplace_back(argv[++i]);
        std::memset(argv[i], '*', std::strlen(argv[i]));
        break;
      }
      const std::string with_value = option_name + "=";
      if (arg.compare(0, with_value.size(), with_value) == 0)
      {
        std::memset(argv[i] + with_value.size(), '*', arg.size() - with_value.size());
        break;
      }
    }
  }
  return args;
}

bool is_no(const std::string& str)
{
  if (str == "n" || str == "N")
    return true;
  return equals_ignore_case("no", str) || equals_ignore_case(tr("no"), str);
}

namespace detail {
void report_duplicate(const char* name)
{
  LOG_ERROR_CAT("command_line", "Argument already exists: " << name);
}
} // namespace detail

const arg_descriptor<bool> arg_help = {"help", "Produce help message"};
const arg_descriptor<bool> arg_version = {"version", "Output version information"};

} // namespace command_line
