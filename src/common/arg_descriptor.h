// The option descriptor records alone, for headers that only declare options: the
// registering and reading functions (and Boost.Program_options, heavy to parse) are in
// common/command_line.h, which the .cpp files that use them include.
#pragma once

#include <array>
#include <functional>

namespace boost {
namespace program_options {
class options_description;
class variables_map;
} // namespace program_options
} // namespace boost

namespace command_line {

template <typename T, bool required = false, bool dependent = false, int NUM_DEPS = 1>
struct arg_descriptor;

// Plain option.
template <typename T>
struct arg_descriptor<T, false, false, 1>
{
  typedef T value_type;

  const char* m_name;
  const char* m_description;
  T m_default_value{};
  bool m_no_default = false;
};

// Option whose effective value depends on other switches (per-network folders).
template <typename T, int NUM_DEPS>
struct arg_descriptor<T, false, true, NUM_DEPS>
{
  typedef T value_type;
  typedef std::function<T(std::array<bool, NUM_DEPS>, bool, T)> resolver;

  const char* m_name;
  const char* m_description;
  T m_default_value{};
  std::array<const arg_descriptor<bool, false>*, NUM_DEPS> m_dependencies{};
  resolver m_resolve;
  bool m_no_default = false;
};

extern const arg_descriptor<bool> arg_help;
extern const arg_descriptor<bool> arg_version;

} // namespace command_line
