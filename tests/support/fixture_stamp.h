// Lets a ctest fixture step skip its work when the build folder already holds what it
// would make. The stamp names the files the result comes from (size and change time): the
// step's own program, which the build relinks when a library it uses changes, and any
// script it runs. A result whose stamp file differs, or is missing, is made again.
#pragma once

#include <sys/stat.h>

#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

namespace fixture_stamp {

inline std::string file_stamp(const std::string& path)
{
  struct stat st;
  if (::stat(path.c_str(), &st) != 0)
    throw std::runtime_error("cannot stat " + path);
  return path + " " + std::to_string(st.st_size) + " " + std::to_string(st.st_mtim.tv_sec) + "." +
         std::to_string(st.st_mtim.tv_nsec);
}

// This program's stamp followed by those of `inputs`, one a line, after a line of our own.
inline std::string stamp(const std::string& what, const std::vector<std::string>& inputs = {})
{
  std::string out = what + "\n" + file_stamp("/proc/self/exe") + "\n";
  for (const auto& p : inputs)
    out += file_stamp(p) + "\n";
  return out;
}

inline bool matches(const std::string& stamp_file, const std::string& want)
{
  std::ifstream in(stamp_file, std::ios::binary);
  if (!in)
    return false;
  const std::string have((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return have == want;
}

inline void write(const std::string& stamp_file, const std::string& text)
{
  std::ofstream out(stamp_file, std::ios::binary | std::ios::trunc);
  out << text;
  out.flush();
  if (!out)
    throw std::runtime_error("cannot write " + stamp_file);
}

} // namespace fixture_stamp
