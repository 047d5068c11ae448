// Helpers of the factory suites: option maps parsed from argument lists exactly as the
// program parses its command line, a recording password prompter, and a scratch HOME so
// that the shared ring directory lands in a folder the test owns.
#pragma once

#include <stdlib.h>

#include <deque>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include <boost/program_options.hpp>

#include "../support/files_support.h"
#include "wallet/engine/vivero2.h"

namespace factory_test
{
namespace po = boost::program_options;

inline po::options_description engine_options()
{
  po::options_description desc("engine");
  tools::vivero2::init_options(desc);
  return desc;
}

inline po::variables_map parse(const std::vector<std::string>& args)
{
  const po::options_description desc = engine_options();
  std::vector<const char*> argv{"tavrel-wallet-cli"};
  for (const auto& a : args)
    argv.push_back(a.c_str());
  po::variables_map vm;
  po::store(po::parse_command_line(static_cast<int>(argv.size()), argv.data(), desc), vm);
  po::notify(vm);
  return vm;
}

// Answers prompts from a queue (nothing once it is empty) and records each prompt.
struct recording_prompter
{
  std::deque<boost::optional<std::string>> answers;
  std::vector<std::pair<std::string, bool>> asked;

  tools::password_prompt_fn fn()
  {
    return [this](const char* text, bool verify) -> boost::optional<tools::password_container> {
      asked.emplace_back(text, verify);
      if (answers.empty() || !answers.front())
      {
        if (!answers.empty())
          answers.pop_front();
        return boost::none;
      }
      std::string a = *answers.front();
      answers.pop_front();
      return tools::password_container{std::move(a)};
    };
  }
};

// A fresh HOME for the test's lifetime; the process-wide default daemon address is
// cleared too, since every successful daemon switch sets it.
struct scratch_home
{
  files_test::temp_dir dir;
  std::string old_home;
  bool had_home;
  scratch_home()
  {
    const char* h = ::getenv("HOME");
    had_home = h != nullptr;
    if (h)
      old_home = h;
    ::setenv("HOME", dir.path.c_str(), 1);
    clear_default_daemon();
  }
  ~scratch_home()
  {
    if (had_home)
      ::setenv("HOME", old_home.c_str(), 1);
    else
      ::unsetenv("HOME");
    clear_default_daemon();
  }
  static void clear_default_daemon()
  {
    std::lock_guard<std::mutex> lock(tools::vivero2::default_daemon_address_lock);
    tools::vivero2::default_daemon_address.clear();
  }
  std::string file(const std::string& name, const std::string& content) const
  {
    const std::string path = dir.path + "/" + name;
    std::ofstream(path, std::ios::binary) << content;
    return path;
  }
};
} // namespace factory_test
