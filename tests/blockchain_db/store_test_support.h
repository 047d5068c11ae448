// Helpers the chain-store suites share: a scratch folder for a store and the output of the
// outside readers (mdb_dump, mdb_stat, the Python checker) they run on it.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>

#include <unistd.h>

#include "test_paths.h"

namespace store_test {

struct temp_dir
{
  std::string path;
  // in_memory: in /dev/shm where the machine has it, for suites whose stores commit many
  // times a run: there a commit's flush costs nothing, and what a killed process leaves in
  // the files is the same as on a disk.
  explicit temp_dir(bool in_memory = false)
  {
    std::string tmpl = (in_memory && ::access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp");
    tmpl += "/tavrel-chainstore-XXXXXX";
    if (!::mkdtemp(tmpl.data()))
      throw std::runtime_error("cannot make a scratch folder");
    path = tmpl;
  }
  ~temp_dir() { std::filesystem::remove_all(path); }
  temp_dir(const temp_dir&) = delete;
  temp_dir& operator=(const temp_dir&) = delete;
};

// Standard output of a shell command.
inline std::string run(const std::string& cmd)
{
  std::string out;
  FILE* p = ::popen(cmd.c_str(), "r");
  if (!p)
    return out;
  char buf[4096];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof(buf), p)) > 0)
    out.append(buf, n);
  ::pclose(p);
  return out;
}

// Per table of the store in `folder`, "<SHA-256 of its mdb_dump text> DATA=END", or no
// entry when mdb_dump did not give the table whole. Only outside programs read the store
// (mdb_dump, and tests/support/table_digests.py for the digests): the text of a long
// chain runs to hundreds of megabytes, which the comparing suite need not read itself.
inline std::map<std::string, std::string> table_digests(const std::string& folder)
{
  std::map<std::string, std::string> out;
  std::istringstream lines(run("mdb_dump -a '" + folder + "' 2>&1 | /usr/bin/python3 '" +
                               test_paths::source("tests/support/table_digests.py") + "'"));
  std::string name, rest;
  while (lines >> name && std::getline(lines, rest))
    if (name != "?" && rest.size() > 1)
      out[name] = rest.substr(1);
  return out;
}

// An mdb_copy of the store in `from` into the empty folder `into`.
inline void copy_store(const std::string& from, const std::string& into)
{
  const std::string said = run("mdb_copy '" + from + "' '" + into + "' 2>&1");
  if (!said.empty())
    throw std::runtime_error("mdb_copy: " + said);
}

// A plain copy of every file of the closed store in `from` into the new folder `into`; no
// reader of the store is started, so `from` is left exactly as it was.
inline void copy_closed_store(const std::string& from, const std::string& into)
{
  std::filesystem::create_directories(into);
  for (const auto& e : std::filesystem::directory_iterator(from))
    if (std::filesystem::is_regular_file(e.status()))
      std::filesystem::copy_file(e.path(), into + "/" + e.path().filename().string());
}

// The folder a ctest fixture step built once, named by an environment variable.
inline std::string fixture_folder(const char* variable)
{
  const char* folder = std::getenv(variable);
  if (!folder)
    throw std::runtime_error(std::string(variable) + " is not set");
  return folder;
}

// A copy of a store a ctest fixture step built once, found through the environment
// variable that names its folder.
inline void copy_fixture_store(const char* variable, const std::string& into)
{
  copy_store(fixture_folder(variable), into);
}

} // namespace store_test
