#include "common/command_line.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <istream>
#include <map>
#include <set>
#include <streambuf>

#include <boost/any.hpp>
#include <boost/program_options/errors.hpp>
#include <boost/program_options/variables_map.hpp>

#include "common/i18n.h"
#include "orvik/log.h"
#include "orvik/memwipe.h"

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

const boost::program_options::option_description* long_option_named(const boost::program_options::options_description& desc,
                                                                    const std::string& word)
{
  if (word.size() <= 2 || word.compare(0, 2, "--") != 0)
    return nullptr;
  const std::string name = word.substr(2, word.find('=') == std::string::npos ? std::string::npos : word.find('=') - 2);
  try
  {
    return desc.find_nothrow(name, true);
  }
  catch (const boost::program_options::ambiguous_option&)
  {
    // The parser refuses it too.
    return nullptr;
  }
}

namespace {
// Whether the option word takes its value from the word after it.
bool value_follows(const boost::program_options::option_description& option, const std::string& word)
{
  return word.find('=') == std::string::npos && option.semantic()->min_tokens() > 0;
}

// Whether the parser refuses the word as the value an option waits for. It reads the word as
// an option first: "--name=" with nothing after its first sign is refused whatever the name
// (known, abbreviated or not), and so is a word that names an option of desc as it stands
// (a short one, "-x"). Any other word, "--name" and "--name=value" included, is the value.
bool refused_as_value(const boost::program_options::options_description& desc, const std::string& word)
{
  if (word.size() >= 3 && word.compare(0, 2, "--") == 0)
  {
    const std::size_t equals = word.find('=');
    if (equals != std::string::npos && equals + 1 == word.size())
      return true;
  }
  else if (word.size() < 2 || word[0] != '-' || word[1] == '-')
    return false;
  try
  {
    return desc.find_nothrow(word, true) != nullptr;
  }
  catch (const boost::program_options::ambiguous_option&)
  {
    return true;
  }
}
} // namespace

std::vector<std::string> arguments_masking(int argc, char** argv, const boost::program_options::options_description& desc,
                                           const std::vector<std::string>& secret_names)
{
  std::vector<std::string> args;
  // No reallocation, which would leave copies of short secrets in freed memory.
  args.reserve(argc > 0 ? static_cast<std::size_t>(argc) : 0);
  for (int i = 1; i < argc; ++i)
  {
    // The copy in the list itself: a copy of our own would be freed unwiped. The list does
    // not move, so the reference holds over the push of a value below.
    args.emplace_back(argv[i]);
    const std::string& arg = args.back();
    const boost::program_options::option_description* option = long_option_named(desc, arg);
    if (!option || std::find(secret_names.begin(), secret_names.end(), option->long_name()) == secret_names.end())
      continue;
    if (!value_follows(*option, arg))
    {
      const std::size_t equals = arg.find('=');
      if (equals != std::string::npos)
        std::memset(argv[i] + equals + 1, '*', arg.size() - equals - 1);
    }
    else if (i + 1 < argc)
    {
      args.emplace_back(argv[++i]);
      std::memset(argv[i], '*', std::strlen(argv[i]));
    }
  }
  return args;
}

std::vector<std::string> with_end_of_options(const boost::program_options::options_description& desc,
                                             std::vector<std::string> args)
{
  for (std::size_t i = 0; i < args.size(); ++i)
  {
    const std::string& word = args[i];
    if (word == "--")
      return args;
    if (word.size() > 1 && word[0] == '-')
    {
      // An unknown option is left for the parser to refuse; it takes no value here.
      const boost::program_options::option_description* option = long_option_named(desc, word);
      if (option && value_follows(*option, word))
        ++i;
      continue;
    }
    args.insert(args.begin() + i, "--");
    return args;
  }
  return args;
}

void wipe_in_place(std::string& s)
{
  if (s.capacity() > 0)
    memwipe(&s[0], s.capacity());
  s.clear();
}

std::vector<std::pair<std::string, orvik::wipeable_string>> take_secret_values(
  const boost::program_options::options_description& desc, std::vector<std::string>& args,
  const std::vector<std::string>& secret_names)
{
  // What the parser reads in place of a secret: a word, not an option.
  static const char placeholder[] = "*";
  std::vector<std::pair<std::string, orvik::wipeable_string>> taken;
  for (std::size_t i = 0; i < args.size(); ++i)
  {
    std::string& word = args[i];
    if (word == "--" || word.size() <= 1 || word[0] != '-')
      break;
    const boost::program_options::option_description* option = long_option_named(desc, word);
    if (!option)
      continue;
    const bool follows = value_follows(*option, word);
    const bool secret =
      std::find(secret_names.begin(), secret_names.end(), option->long_name()) != secret_names.end();
    if (!secret)
    {
      if (follows && i + 1 < args.size() && !refused_as_value(desc, args[i + 1]))
        ++i;
      continue;
    }
    if (follows)
    {
      if (i + 1 == args.size())
        break;
      // Both words are left as they are for the parser to refuse.
      if (refused_as_value(desc, args[i + 1]))
        continue;
      std::string& value = args[++i];
      taken.emplace_back(option->long_name(), orvik::wipeable_string(value.data(), value.size()));
      wipe_in_place(value);
      value.assign(placeholder);
      continue;
    }
    const std::size_t equals = word.find('=');
    // Nothing after the sign is no secret, and the parser refuses it as it stands.
    if (equals == std::string::npos || equals + 1 == word.size())
      continue;
    taken.emplace_back(option->long_name(), orvik::wipeable_string(word.data() + equals + 1, word.size() - equals - 1));
    // In place: the buffer keeps its capacity, and the bytes past the new end are zero.
    memwipe(&word[equals + 1], word.capacity() - equals - 1);
    word.resize(equals + 1);
    word.append(placeholder);
  }
  return taken;
}

void hold_secret_values(boost::program_options::variables_map& vm, const std::vector<std::string>& secret_names,
                        std::vector<std::pair<std::string, orvik::wipeable_string>>& taken)
{
  for (const std::string& name : secret_names)
  {
    const auto it = vm.find(name);
    if (it == vm.end() || it->second.empty())
      continue;
    boost::any& slot = it->second.value();
    std::string* plain = boost::any_cast<std::string>(&slot);
    if (!plain)
      continue;
    orvik::wipeable_string held;
    const auto given = std::find_if(taken.begin(), taken.end(),
                                    [&name](const std::pair<std::string, orvik::wipeable_string>& t) {
                                      return t.first == name;
                                    });
    if (given != taken.end())
      held = std::move(given->second);
    else
      held = orvik::wipeable_string(plain->data(), plain->size());
    wipe_in_place(*plain);
    slot = std::move(held);
  }
  taken.clear();
}

namespace {
// The blanks the configuration file parser trims from a line, a name and a value.
bool config_blank(char c)
{
  return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

void trim_config_blanks(const char* text, std::size_t& begin, std::size_t& end)
{
  while (begin < end && config_blank(text[begin]))
    ++begin;
  while (end > begin && config_blank(text[end - 1]))
    --end;
}

// Reads the wipeable bytes as a stream, without a copy of its own.
class wipeable_reader : public std::streambuf
{
public:
  explicit wipeable_reader(orvik::wipeable_string& text)
  {
    char* bytes = text.data();
    setg(bytes, bytes, bytes + text.size());
  }
};

// The file's bytes, read straight into a wipeable buffer: a stream of the library would keep
// them in a buffer of its own, freed unwiped. Refused as the parser refuses a file it cannot
// read, and so is one longer than config_file_max_size: a device that never ends (/dev/zero)
// would otherwise take all the memory there is.
orvik::wipeable_string read_wipeable_file(const std::string& path)
{
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0)
    throw boost::program_options::reading_file(path.c_str());
  struct closing
  {
    int fd;
    ~closing() { ::close(fd); }
  } closed_at_the_end{fd};
  // One byte past the limit tells a longer file from one just at it.
  const std::size_t most = config_file_max_size + 1;
  orvik::wipeable_string text;
  struct stat st;
  // One more byte than the size, so that the end is seen without growing.
  std::size_t room = ::fstat(fd, &st) == 0 && st.st_size > 0
                       ? std::min(static_cast<std::size_t>(st.st_size), config_file_max_size) + 1
                       : 4096;
  text.reserve(room);
  for (;;)
  {
    if (text.size() > config_file_max_size)
      throw boost::program_options::error(std::string("can not read options configuration file '") + path +
                                          "': it is longer than " + std::to_string(config_file_max_size) +
                                          " bytes");
    if (text.size() == text.capacity())
      text.reserve(std::min(text.capacity() * 2, most));
    const std::size_t had = text.size();
    const std::size_t ask = std::min(text.capacity(), most) - had;
    text.resize(had + ask);
    const ssize_t got = ::read(fd, text.data() + had, ask);
    if (got < 0 && errno == EINTR)
    {
      text.resize(had);
      continue;
    }
    text.resize(had + (got > 0 ? static_cast<std::size_t>(got) : 0));
    if (got < 0)
      throw boost::program_options::reading_file(path.c_str());
    if (got == 0)
      return text;
  }
}
} // namespace

std::vector<std::pair<std::string, orvik::wipeable_string>> take_config_secret_values(
  orvik::wipeable_string& text, const std::vector<std::string>& secret_names)
{
  std::vector<std::pair<std::string, orvik::wipeable_string>> taken;
  const char* bytes = text.data();
  const std::size_t size = text.size();
  orvik::wipeable_string kept;
  // A secret's line only gets shorter: no growth, and so no copy left behind.
  kept.reserve(size);
  std::size_t line = 0;
  while (line < size)
  {
    const char* newline = static_cast<const char*>(std::memchr(bytes + line, '\n', size - line));
    const std::size_t line_end = newline ? static_cast<std::size_t>(newline - bytes) : size;
    const std::size_t next = newline ? line_end + 1 : size;
    // As the parser reads a line: up to the first '#', trimmed; a name, '=' and a value.
    const char* hash = static_cast<const char*>(std::memchr(bytes + line, '#', line_end - line));
    std::size_t begin = line;
    std::size_t end = hash ? static_cast<std::size_t>(hash - bytes) : line_end;
    trim_config_blanks(bytes, begin, end);
    // A section's line is kept: the parser refuses a name in a section as no option's.
    const char* equals = static_cast<const char*>(std::memchr(bytes + begin, '=', end - begin));
    bool secret = false;
    if (equals)
    {
      std::size_t name_begin = begin;
      std::size_t name_end = static_cast<std::size_t>(equals - bytes);
      trim_config_blanks(bytes, name_begin, name_end);
      std::size_t value_begin = static_cast<std::size_t>(equals - bytes) + 1;
      std::size_t value_end = end;
      trim_config_blanks(bytes, value_begin, value_end);
      const std::string name(bytes + name_begin, name_end - name_begin);
      if (value_begin < value_end && std::find(secret_names.begin(), secret_names.end(), name) != secret_names.end())
      {
        secret = true;
        taken.emplace_back(name, orvik::wipeable_string(bytes + value_begin, value_end - value_begin));
        kept.append(name.data(), name.size());
        kept.append("=*", 2);
        if (newline)
          kept.push_back('\n');
      }
    }
    // A comment is dropped: the parser never reads it, and it may hold an old secret
    // ("# password=..."). What the parser reads of the line is the same.
    if (!secret && hash)
    {
      kept.append(bytes + line, static_cast<std::size_t>(hash - bytes) - line);
      if (newline)
        kept.push_back('\n');
    }
    else if (!secret)
      kept.append(bytes + line, next - line);
    line = next;
  }
  // The assignment wipes the old bytes.
  text = std::move(kept);
  return taken;
}

boost::program_options::parsed_options
parse_config_file_taking_secrets(const std::string& path, const boost::program_options::options_description& desc,
                                 const std::vector<std::string>& secret_names,
                                 std::vector<std::pair<std::string, orvik::wipeable_string>>& taken)
{
  orvik::wipeable_string text = read_wipeable_file(path);
  taken = take_config_secret_values(text, secret_names);
  wipeable_reader reader(text);
  std::istream in(&reader);
  return boost::program_options::parse_config_file(in, desc);
}

namespace {
namespace po = boost::program_options;

// What the parser's error keeps to itself, reached through pointers to its members, which a
// class derived from it may take.
struct option_error_parts : po::error_with_option_name
{
  static constexpr auto substitutions = &option_error_parts::m_substitutions;
  static constexpr auto defaults = &option_error_parts::m_substitution_defaults;
  static constexpr auto style = &option_error_parts::m_option_style;
  static constexpr auto canonical_name = &option_error_parts::get_canonical_option_name;
  static constexpr auto canonical_prefix = &option_error_parts::get_canonical_option_prefix;
};

// Every "from" in text becomes "to", the search going on after what was put in.
void replace_once_each(std::string& text, const std::string& from, const std::string& to)
{
  if (from.empty())
    return;
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
}

std::string substituted(const po::error_with_option_name& e, std::string message)
{
  std::map<std::string, std::string> values = e.*option_error_parts::substitutions;
  values["canonical_option"] = (e.*option_error_parts::canonical_name)();
  values["prefix"] = (e.*option_error_parts::canonical_prefix)();
  // A value not given takes the words around its placeholder away too.
  for (const auto& [name, words] : e.*option_error_parts::defaults)
    if (values.count(name) == 0 || values[name].empty())
      replace_once_each(message, words.first, words.second);
  for (const auto& [name, value] : values)
    replace_once_each(message, "%" + name + "%", value);
  return message;
}
} // namespace

std::string option_error_text(const std::exception& e)
{
  const auto* named = dynamic_cast<const po::error_with_option_name*>(&e);
  if (!named)
    return e.what();
  std::string message = named->m_error_template;
  const auto* ambiguous = dynamic_cast<const po::ambiguous_option*>(named);
  const int option_style = named->*option_error_parts::style;
  // The option names an abbreviation matches, as the parser lists them for a long option.
  if (ambiguous && option_style != po::command_line_style::allow_dash_for_short &&
      option_style != po::command_line_style::allow_slash_for_short)
  {
    const std::set<std::string> names(ambiguous->alternatives().begin(), ambiguous->alternatives().end());
    message += " and matches ";
    std::size_t left = names.size();
    for (const std::string& name : names)
    {
      if (--left == 0)
        break;
      message += "'%prefix%" + name + "', ";
    }
    if (names.size() > 1)
      message += "and ";
    if (!names.empty())
      message += "'%prefix%" + *names.rbegin() + "'";
  }
  // As what() hands it on: up to a zero byte the file may hold.
  return substituted(*named, message).c_str();
}

void wipe_secret_values(boost::program_options::variables_map& vm, const std::vector<std::string>& secret_names)
{
  for (const std::string& name : secret_names)
  {
    const auto it = vm.find(name);
    if (it == vm.end() || it->second.empty())
      continue;
    if (orvik::wipeable_string* held = boost::any_cast<orvik::wipeable_string>(&it->second.value()))
    {
      held->wipe();
      held->clear();
    }
    else if (std::string* plain = boost::any_cast<std::string>(&it->second.value()))
      wipe_in_place(*plain);
  }
}

orvik::wipeable_string get_secret_arg(const boost::program_options::variables_map& vm, const std::string& name)
{
  const auto it = vm.find(name);
  if (it == vm.end() || it->second.empty())
    return {};
  if (const orvik::wipeable_string* held = boost::any_cast<orvik::wipeable_string>(&it->second.value()))
    return *held;
  if (const std::string* plain = boost::any_cast<std::string>(&it->second.value()))
    return orvik::wipeable_string(plain->data(), plain->size());
  return {};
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
