// Runs a shell command (a test's own oracle script) and returns its standard output,
// line by line.
#pragma once

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

namespace test_support {

inline std::vector<std::string> command_output_lines(const std::string& cmd)
{
  std::string out;
  if (FILE* p = ::popen(cmd.c_str(), "r"))
  {
    char buf[4096];
    while (std::size_t n = std::fread(buf, 1, sizeof(buf), p))
      out.append(buf, n);
    ::pclose(p);
  }
  std::vector<std::string> lines;
  std::istringstream in(out);
  for (std::string l; std::getline(in, l);)
    lines.push_back(l);
  return lines;
}

} // namespace test_support
