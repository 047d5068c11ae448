// Typed option descriptors: each option is declared once as a constant and then
// registered, read and tested only through the functions here. The configuration
// file is parsed against the same option list, so a name is also its file key.
#pragma once

#include <array>
#include <cstddef>
#include <functional>
#include <limits>
#include <sstream>
#include <string>
#include <type_traits>
#include <vector>

#include <boost/program_options/errors.hpp>
#include <boost/program_options/options_description.hpp>
#include <boost/program_options/parsers.hpp>
#include <boost/program_options/value_semantic.hpp>
#include <boost/program_options/variables_map.hpp>

#include "common/arg_descriptor.h"
#include "orvik/wipeable_string.h"

namespace command_line {

// Yes/no answers to console confirmations: y, Y, yes in any case, or the
// translated word; nothing is trimmed.
bool is_yes(const std::string& str);
bool is_no(const std::string& str);

// The arguments after the program name as given, after which the value of each option of
// desc named in secret_names is masked with '*' in argv itself, so that a secret passed on
// the command line does not stay readable in the process list. The option may be written
// "--name value" or "--name=value", and its name abbreviated as the parser allows.
std::vector<std::string> arguments_masking(int argc, char** argv, const boost::program_options::options_description& desc,
                                           const std::vector<std::string>& secret_names);

// The values of the options of desc named in secret_names, moved out of args into wipeable
// holders (by the option's full name, in the order given), each left in args as a
// placeholder the parser reads instead; the bytes of the value left in args are wiped. The
// words are walked as with_end_of_options walks them: from "--" or the first word that is
// neither an option nor an option's value on, no word is an option. A word the parser
// refuses as an option's value ("--name=" with nothing after the sign) is not taken: the
// parser refuses both words as it would without the taking.
std::vector<std::pair<std::string, orvik::wipeable_string>> take_secret_values(
  const boost::program_options::options_description& desc, std::vector<std::string>& args,
  const std::vector<std::string>& secret_names);

// Puts the secrets taken from the words into vm in place of their placeholders, each as an
// orvik::wipeable_string; a value of one of the secret_names that vm holds as a std::string
// (from a configuration file, or the default) is wiped in place and held the same way.
void hold_secret_values(boost::program_options::variables_map& vm, const std::vector<std::string>& secret_names,
                        std::vector<std::pair<std::string, orvik::wipeable_string>>& taken);

// A configuration file's text as the parser is to read it: each line that sets one of the
// secret_names (comments and blanks read as the parser reads them, whatever section it lies
// in) gets "*" in place of its value and loses its comment; the values are moved into
// wipeable holders, in the file's order, by the name the line gives. Every other line loses
// its comment (from the first '#' to the line's end, which the parser never reads) and is
// otherwise kept as it is. A line with an empty value keeps it and gives no holder. The old
// buffer of text is wiped.
std::vector<std::pair<std::string, orvik::wipeable_string>> take_config_secret_values(
  orvik::wipeable_string& text, const std::vector<std::string>& secret_names);

// The most bytes of a configuration file read: a file holds a few hundred, and a longer one
// is refused before it takes the memory.
constexpr std::size_t config_file_max_size = std::size_t(1) << 20;

// The options of the configuration file at path, as the parser reads the file against desc
// (the same refusals; one longer than config_file_max_size is refused as a file the parser
// cannot read, with the reason after it), read through a wipeable buffer with the values of the secret_names
// taken out as take_config_secret_values takes them; the parser never sees them. Hand taken
// to hold_secret_values once the options are stored.
boost::program_options::parsed_options
parse_config_file_taking_secrets(const std::string& path, const boost::program_options::options_description& desc,
                                 const std::vector<std::string>& secret_names,
                                 std::vector<std::pair<std::string, orvik::wipeable_string>>& taken);

// The text of an error the option parser threw, as its what() words it. The parser's own
// what() substitutes the values into its template again and again from the start: a value
// that spells a placeholder ("%value%", as "--daemon-port %value%" gives) never ends. Here
// each placeholder is put in once; any other error's what() as it is.
std::string option_error_text(const std::exception& e);

// Wipes and empties the values of the secret_names in vm that hold_secret_values holds.
void wipe_secret_values(boost::program_options::variables_map& vm, const std::vector<std::string>& secret_names);

// The value of the option name, held as wipeable or plain string; empty when vm has none.
orvik::wipeable_string get_secret_arg(const boost::program_options::variables_map& vm, const std::string& name);

// Wipes the whole buffer of s (past its end too: a shorter value may have replaced a longer).
void wipe_in_place(std::string& s);

// The option of desc a long option word ("--name" or "--name=value") names, as the parser
// finds it (an unambiguous abbreviation included); null for any other word, an unknown or
// an ambiguous name.
const boost::program_options::option_description* long_option_named(const boost::program_options::options_description& desc,
                                                                    const std::string& word);

// args with "--" put before the first word that is neither an option nor the value an
// option waits for, so that the parser reads that word and all after it as positional
// words, even those that look like options. An option's value stays its value whatever it
// spells.
std::vector<std::string> with_end_of_options(const boost::program_options::options_description& desc,
                                             std::vector<std::string> args);

namespace detail {
void report_duplicate(const char* name);

template <typename T>
std::string to_text(const T& v)
{
  std::ostringstream ss;
  ss << v;
  return ss.str();
}
inline std::string to_text(const std::string& v) { return v; }
// Narrow integers print as digits, not as characters.
inline std::string to_text(unsigned char v) { return std::to_string(v); }
inline std::string to_text(signed char v) { return std::to_string(v); }
// 128-bit values (difficulties) have no stream operator.
inline std::string to_text(unsigned __int128 v)
{
  std::string digits;
  do
  {
    digits.insert(digits.begin(), char('0' + int(v % 10)));
    v /= 10;
  } while (v != 0);
  return digits;
}

template <typename T, int N>
T resolve_default(const arg_descriptor<T, false, true, N>& arg, const std::array<bool, std::size_t(N)>& flags)
{
  return arg.m_resolve(flags, true, arg.m_default_value);
}

// The value of an integer option, read as boost reads it, and refused as a word is when it
// lies outside [lowest, highest]. boost wraps a negative text into an unsigned type ("-1" is
// the largest value), so where no negative value is allowed a minus is refused before reading.
template <typename T>
class number_value : public boost::program_options::typed_value<T, char>
{
public:
  number_value(T lowest, T highest)
    : boost::program_options::typed_value<T, char>(nullptr), m_lowest(lowest), m_highest(highest)
  {
  }

  void xparse(boost::any& value_store, const std::vector<std::string>& new_tokens) const override
  {
    if (!allows_negative(m_lowest) && new_tokens.size() == 1 && new_tokens[0].find('-') != std::string::npos)
      throw boost::program_options::invalid_option_value(new_tokens[0]);
    boost::program_options::typed_value<T, char>::xparse(value_store, new_tokens);
    const T* read = boost::any_cast<T>(&value_store);
    if (read && (*read < m_lowest || *read > m_highest))
    {
      value_store = boost::any();
      throw boost::program_options::invalid_option_value(new_tokens.empty() ? std::string() : new_tokens[0]);
    }
  }

private:
  static bool allows_negative(T lowest)
  {
    if constexpr (std::is_signed<T>::value)
      return lowest < T(0);
    else
      return false;
  }

  T m_lowest;
  T m_highest;
};

// The types an option reads as a number: the integers, and the 128-bit one of difficulties,
// which strict C++ does not count as integral.
template <typename T>
constexpr bool is_number_v =
  (std::is_integral<T>::value && !std::is_same<T, bool>::value) || std::is_same<T, unsigned __int128>::value;

template <typename T>
boost::program_options::typed_value<T, char>* new_semantic(T lowest = std::numeric_limits<T>::lowest(),
                                                           T highest = std::numeric_limits<T>::max())
{
  if constexpr (is_number_v<T>)
    return new number_value<T>(lowest, highest);
  else
    return boost::program_options::value<T>();
}
} // namespace detail

template <typename T>
boost::program_options::typed_value<T, char>* make_semantic(const arg_descriptor<T, false, false, 1>& arg)
{
  auto* semantic = detail::new_semantic<T>();
  if (!arg.m_no_default)
    semantic->default_value(arg.m_default_value, detail::to_text(arg.m_default_value));
  return semantic;
}

// A yes/no option that is on by default takes a value, so it can be turned off
// (--name=0, or name=0 in the configuration file; --name alone means 1). One that is off
// by default is a plain switch.
inline boost::program_options::typed_value<bool, char>* make_semantic(const arg_descriptor<bool, false, false, 1>& arg)
{
  if (!arg.m_default_value)
    return boost::program_options::bool_switch();
  auto* semantic = boost::program_options::value<bool>();
  semantic->default_value(true, "1");
  semantic->implicit_value(true, "1");
  return semantic;
}

inline boost::program_options::typed_value<std::vector<std::string>, char>*
make_semantic(const arg_descriptor<std::vector<std::string>, false, false, 1>&)
{
  auto* semantic = boost::program_options::value<std::vector<std::string>>();
  semantic->default_value(std::vector<std::string>(), "");
  return semantic;
}

template <typename T, int N>
boost::program_options::typed_value<T, char>* make_semantic(const arg_descriptor<T, false, true, N>& arg)
{
  auto* semantic = detail::new_semantic<T>();
  if (!arg.m_no_default)
  {
    std::array<bool, N> flags{};
    std::string text = detail::to_text(detail::resolve_default(arg, flags));
    for (int i = 0; i < N; ++i)
    {
      std::array<bool, N> one{};
      one[i] = true;
      text += ", " + detail::to_text(detail::resolve_default(arg, one)) + " if '" +
              arg.m_dependencies[i]->m_name + "'";
    }
    std::array<bool, N> defaults{};
    for (int i = 0; i < N; ++i)
      defaults[i] = arg.m_dependencies[i]->m_default_value;
    semantic->default_value(detail::resolve_default(arg, defaults), text);
  }
  return semantic;
}

// Registers the option; a name already present keeps its first registration.
template <typename T, bool required, bool dependent, int NUM_DEPS>
void add_arg(boost::program_options::options_description& description,
             const arg_descriptor<T, required, dependent, NUM_DEPS>& arg, bool unique = true)
{
  if (description.find_nothrow(arg.m_name, false))
  {
    if (unique)
      detail::report_duplicate(arg.m_name);
    return;
  }
  description.add_options()(arg.m_name, make_semantic(arg), arg.m_description);
}

// Registers an integer option whose value given must lie in [lowest, highest]; the default
// need not.
template <typename T>
void add_arg_in_range(boost::program_options::options_description& description, const arg_descriptor<T>& arg,
                      T lowest, T highest)
{
  static_assert(detail::is_number_v<T>, "a range of numbers");
  if (description.find_nothrow(arg.m_name, false))
  {
    detail::report_duplicate(arg.m_name);
    return;
  }
  auto* semantic = detail::new_semantic<T>(lowest, highest);
  if (!arg.m_no_default)
    semantic->default_value(arg.m_default_value, detail::to_text(arg.m_default_value));
  description.add_options()(arg.m_name, semantic, arg.m_description);
}

// Throws boost::bad_any_cast when the map holds no value of type T for the option.
template <typename T>
T get_arg(const boost::program_options::variables_map& vm, const arg_descriptor<T, false, false, 1>& arg)
{
  return vm[arg.m_name].template as<T>();
}

template <typename T, int N>
T get_arg(const boost::program_options::variables_map& vm, const arg_descriptor<T, false, true, N>& arg)
{
  std::array<bool, N> flags;
  for (int i = 0; i < N; ++i)
    flags[i] = get_arg(vm, *arg.m_dependencies[i]);
  const boost::program_options::variable_value& value = vm[arg.m_name];
  const T v = value.template as<T>();
  return arg.m_resolve(flags, value.defaulted(), v);
}

template <typename T, bool required, bool dependent, int NUM_DEPS>
bool is_arg_defaulted(const boost::program_options::variables_map& vm,
                      const arg_descriptor<T, required, dependent, NUM_DEPS>& arg)
{
  const boost::program_options::variable_value& value = vm[arg.m_name];
  return !value.empty() && value.defaulted();
}

template <typename T, bool required, bool dependent, int NUM_DEPS>
bool has_arg(const boost::program_options::variables_map& vm,
             const arg_descriptor<T, required, dependent, NUM_DEPS>& arg)
{
  static_assert(!std::is_same<T, bool>::value, "a switch always has a value");
  return !vm[arg.m_name].empty();
}

} // namespace command_line
