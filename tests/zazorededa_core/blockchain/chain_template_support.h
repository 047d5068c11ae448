// What the template, retrieval and miner-transaction suites share: the Python emission
// oracle and small block and transaction makers.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "store_test_support.h"
#include "test_paths.h"

namespace template_test {

// Runs the emission oracle on the commands, one answer line each.
inline std::vector<std::string> emission_oracle(const std::string& commands)
{
  char tmpl[] = "/tmp/tavrel-emission-oracle-XXXXXX";
  const int fd = ::mkstemp(tmpl);
  if (fd < 0)
    throw std::runtime_error("no scratch file");
  ::close(fd);
  std::ofstream(tmpl) << commands;
  const std::string out = store_test::run(std::string(TAVREL_PYTHON) + " " + test_paths::source_dir() +
                                          "/tests/zazorededa_core/emission_oracle.py < " + tmpl);
  std::remove(tmpl);
  std::vector<std::string> lines;
  std::istringstream in(out);
  for (std::string l; std::getline(in, l);)
    lines.push_back(l);
  return lines;
}

inline std::uint64_t oracle_reward(std::uint64_t generated)
{
  const auto v = emission_oracle("reward " + std::to_string(generated) + "\n");
  if (v.size() != 1)
    throw std::runtime_error("the emission oracle failed");
  return std::stoull(v[0]);
}

inline std::string oracle_money(std::uint64_t amount)
{
  const auto v = emission_oracle("money " + std::to_string(amount) + "\n");
  if (v.size() != 1)
    throw std::runtime_error("the emission oracle failed");
  return v[0];
}

} // namespace template_test
