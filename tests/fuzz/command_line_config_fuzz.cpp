// The text of a configuration file: with the secret values taken out of it first, the parser
// reads the same options and refuses the same files with the same words, never sees a secret
// value (only its placeholder) nor a comment, and the values held in its place are those the
// plain text gives. A refusal's text is the parser's own wherever that one comes back (no '%' given).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include <boost/program_options.hpp>

#include "common/command_line.h"
#include "fuzz_log_levels.h"
#include "fuzz_option_maps.h"

namespace {
namespace po = boost::program_options;

const po::options_description& options()
{
  static const po::options_description desc = [] {
    po::options_description d;
    d.add_options()("wallet-file", po::value<std::string>())("password", po::value<std::string>())(
      "password-file", po::value<std::string>())("daemon-login", po::value<std::string>()->default_value(""))(
      "proxy", po::value<std::string>()->implicit_value(""))("offline", po::bool_switch())(
      "log-level", po::value<std::string>())("command", po::value<std::vector<std::string>>());
    static const command_line::arg_descriptor<int> port = {"daemon-port", "", 0};
    command_line::add_arg_in_range(d, port, 0, 65535);
    return d;
  }();
  return desc;
}

const std::vector<std::string>& secret_names()
{
  static const std::vector<std::string> names = {"password", "daemon-login"};
  return names;
}

bool is_secret(const std::string& name)
{
  return name == "password" || name == "daemon-login";
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
  set_fuzz_log_levels_once("*:FATAL");
  const std::string text(reinterpret_cast<const char*>(data), size);

  po::variables_map plain;
  std::string plain_refusal;
  bool plain_read = true;
  try
  {
    std::istringstream in(text);
    po::store(po::parse_config_file(in, options()), plain);
  }
  catch (const po::error& e)
  {
    plain_read = false;
    plain_refusal = command_line::option_error_text(e);
    if (text.find('%') == std::string::npos && plain_refusal != e.what())
      std::abort();
  }

  orvik::wipeable_string buffer(text);
  std::vector<std::pair<std::string, orvik::wipeable_string>> taken =
    command_line::take_config_secret_values(buffer, secret_names());
  for (const auto& [name, value] : taken)
    if (!is_secret(name) || value.empty())
      std::abort();
  const std::string kept(buffer.data(), buffer.size());
  // Every '#' starts a comment, which the parser never reads: none is kept.
  if (kept.find('#') != std::string::npos)
    std::abort();
  po::variables_map held;
  std::string held_refusal;
  bool held_read = true;
  try
  {
    std::istringstream in(kept);
    po::store(po::parse_config_file(in, options()), held);
    // What the parser read of a secret is the placeholder or nothing.
    for (const std::string& name : secret_names())
      if (held.count(name) && !held[name].defaulted())
      {
        const std::string& read = held[name].as<std::string>();
        if (read != "*" && !read.empty())
          std::abort();
      }
    command_line::hold_secret_values(held, secret_names(), taken);
  }
  catch (const po::error& e)
  {
    held_read = false;
    held_refusal = command_line::option_error_text(e);
  }
  if (plain_read != held_read || plain_refusal != held_refusal)
    std::abort();
  if (!plain_read)
    return 0;
  if (!same_option_values(plain, held, is_secret))
    std::abort();
  return 0;
}
