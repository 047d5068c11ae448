// The words of a command line, split at each zero byte: masking hands back every word as
// given and changes in argv only the secret values, to stars of the same length; the
// command's start is marked at most once, before the first plain word (a "--" before it can
// only be an option's value, as the parser reads it too), and the parser reads the marked
// words without a crash. The secret values taken out of the words before parsing come back
// as the parser would have read them, and nothing else changes; a number given is one its
// option can hold.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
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
      "password-file", po::value<std::string>())("daemon-login", po::value<std::string>())(
      "proxy", po::value<std::string>()->implicit_value(""))("offline", po::bool_switch())(
      "log-level", po::value<std::string>())("command", po::value<std::vector<std::string>>());
    static const command_line::arg_descriptor<std::uint32_t> threads = {"max-concurrency", "", 0};
    static const command_line::arg_descriptor<int> port = {"daemon-port", "", 0};
    command_line::add_arg(d, threads);
    command_line::add_arg_in_range(d, port, 0, 65535);
    return d;
  }();
  return desc;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
  set_fuzz_log_levels_once("*:FATAL");
  std::vector<std::string> words{"program"};
  std::string word;
  for (std::size_t i = 0; i < size && words.size() < 64; ++i)
  {
    if (data[i] == 0)
    {
      words.push_back(word);
      word.clear();
    }
    else
      word.push_back(static_cast<char>(data[i]));
  }
  words.push_back(word);
  std::vector<std::string> storage = words;
  std::vector<char*> argv;
  for (std::string& w : storage)
    argv.push_back(&w[0]);
  argv.push_back(nullptr);

  const std::vector<std::string> read =
    command_line::arguments_masking(static_cast<int>(words.size()), argv.data(), options(), {"password", "daemon-login"});
  if (read.size() != words.size() - 1)
    std::abort();
  for (std::size_t i = 1; i < words.size(); ++i)
  {
    if (read[i - 1] != words[i] || std::strlen(argv[i]) != words[i].size())
      std::abort();
    for (std::size_t k = 0; k < words[i].size(); ++k)
      if (argv[i][k] != words[i][k] && argv[i][k] != '*')
        std::abort();
  }

  const std::vector<std::string> marked = command_line::with_end_of_options(options(), read);
  if (marked.size() != read.size() && marked.size() != read.size() + 1)
    std::abort();
  if (marked.size() == read.size() + 1)
  {
    std::size_t at = 0;
    while (at < read.size() && marked[at] == read[at])
      ++at;
    if (marked[at] != "--" || std::vector<std::string>(marked.begin() + at + 1, marked.end()) !=
                                std::vector<std::string>(read.begin() + at, read.end()))
      std::abort();
    if (read[at].size() > 1 && read[at][0] == '-')
      std::abort();
  }
  else if (marked != read)
    std::abort();

  po::positional_options_description positional;
  positional.add("command", -1);
  const std::vector<std::string> secret_names = {"password", "daemon-login"};
  std::vector<std::string> without_secrets = marked;
  std::vector<std::pair<std::string, orvik::wipeable_string>> taken =
    command_line::take_secret_values(options(), without_secrets, secret_names);
  po::variables_map vm;
  po::variables_map held;
  bool read_whole = true;
  bool read_held = true;
  try
  {
    po::store(po::command_line_parser(marked).options(options()).positional(positional).run(), vm);
  }
  catch (const std::exception&)
  {
    read_whole = false;
  }
  try
  {
    po::store(po::command_line_parser(without_secrets).options(options()).positional(positional).run(), held);
    command_line::hold_secret_values(held, secret_names, taken);
  }
  catch (const std::exception&)
  {
    read_held = false;
  }
  if (read_whole != read_held)
    std::abort();
  if (!read_whole)
    return 0;
  if (!same_option_values(vm, held, [](const std::string& name) { return name == "password" || name == "daemon-login"; }))
    std::abort();
  if (!vm["daemon-port"].defaulted())
  {
    const int port = vm["daemon-port"].as<int>();
    if (port < 0 || port > 65535)
      std::abort();
  }
  return 0;
}
