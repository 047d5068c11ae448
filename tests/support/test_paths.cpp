#include "test_paths.h"

#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <unistd.h>

#include <sys/stat.h>

namespace test_paths {
namespace {

std::string without_trailing_slash(std::string path)
{
  while (path.size() > 1 && path.back() == '/')
    path.pop_back();
  return path;
}

std::string from_environment(const char* name)
{
  const char* value = std::getenv(name);
  return value && *value ? without_trailing_slash(value) : std::string();
}

bool is_file(const std::string& path)
{
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The nearest folder above the running program that holds a CMakeCache.txt.
std::string build_folder_of_program()
{
  char buf[4096];
  const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof(buf) - 1);
  if (n <= 0)
    return {};
  std::string dir(buf, static_cast<size_t>(n));
  for (auto slash = dir.rfind('/'); slash != std::string::npos && slash > 0; slash = dir.rfind('/')) {
    dir.erase(slash);
    if (is_file(dir + "/CMakeCache.txt"))
      return dir;
  }
  return {};
}

std::string source_folder_in_cache(const std::string& build)
{
  std::ifstream in(build + "/CMakeCache.txt");
  const std::string key = "CMAKE_HOME_DIRECTORY:INTERNAL=";
  for (std::string line; std::getline(in, line);)
    if (line.compare(0, key.size(), key) == 0)
      return without_trailing_slash(line.substr(key.size()));
  return {};
}

std::string join(const std::string& base, const std::string& relative)
{
  if (relative.empty())
    return base;
  return relative.front() == '/' ? base + relative : base + "/" + relative;
}

}  // namespace

const std::string& binary_dir()
{
  static const std::string dir = [] {
    std::string d = from_environment("TAVREL_BINARY_DIR");
    if (d.empty())
      d = build_folder_of_program();
    if (d.empty())
      throw std::runtime_error("build folder unknown: set TAVREL_BINARY_DIR");
    return d;
  }();
  return dir;
}

const std::string& source_dir()
{
  static const std::string dir = [] {
    std::string d = from_environment("TAVREL_SOURCE_DIR");
    if (d.empty())
      d = source_folder_in_cache(binary_dir());
    if (d.empty())
      throw std::runtime_error("source folder unknown: set TAVREL_SOURCE_DIR");
    return d;
  }();
  return dir;
}

std::string source(const std::string& relative) { return join(source_dir(), relative); }
std::string binary(const std::string& relative) { return join(binary_dir(), relative); }
std::string test_data(const std::string& relative) { return join(source("tests/data"), relative); }

}  // namespace test_paths
