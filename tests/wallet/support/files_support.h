// Helpers of the file suites: a scratch folder, another process probing or holding a
// lock, and the independent reader script.
#pragma once

#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <initializer_list>
#include <string>

#include <boost/filesystem.hpp>

#include "orvik/hex.h"
#include "test_paths.h"

namespace files_test
{
struct temp_dir
{
  std::string path;
  temp_dir()
  {
    char tmpl[] = "/tmp/tavrel-wallet-files-XXXXXX";
    path = ::mkdtemp(tmpl);
  }
  ~temp_dir()
  {
    boost::system::error_code ignored;
    boost::filesystem::remove_all(path, ignored);
  }
};

inline std::string run(const std::string& cmd)
{
  FILE* p = ::popen(cmd.c_str(), "r");
  std::string out;
  if (!p)
    return out;
  char buf[4096];
  while (std::size_t n = std::fread(buf, 1, sizeof(buf), p))
    out.append(buf, n);
  ::pclose(p);
  while (!out.empty() && out.back() == '\n')
    out.pop_back();
  return out;
}

inline std::string quote(const std::string& s)
{
  std::string out = "'";
  for (char c : s)
    out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// "locked" when another process cannot take the lock (fcntl.lockf, non-blocking), "free"
// when it can.
inline std::string probe_lock(const std::string& file)
{
  const std::string code = "import fcntl, sys, errno\n"
                           "f = open(sys.argv[1], 'r+')\n"
                           "try:\n"
                           "    fcntl.lockf(f, fcntl.LOCK_EX | fcntl.LOCK_NB)\n"
                           "    print('free')\n"
                           "except OSError as e:\n"
                           "    print('locked' if e.errno in (errno.EAGAIN, errno.EACCES) else 'error')\n";
  return run(std::string(TAVREL_PYTHON) + " -c " + quote(code) + " " + quote(file));
}

// Another process holding an exclusive lock on file while the object lives.
struct lock_holder
{
  pid_t pid = -1;
  explicit lock_holder(const std::string& file)
  {
    int ready[2];
    if (::pipe(ready) != 0)
      return;
    pid = ::fork();
    if (pid == 0)
    {
      ::close(ready[0]);
      const std::string code = "import fcntl, sys, os, time\n"
                               "f = open(sys.argv[1], 'a+')\n"
                               "fcntl.lockf(f, fcntl.LOCK_EX)\n"
                               "os.write(int(sys.argv[2]), b'1')\n"
                               "time.sleep(60)\n";
      const std::string fd = std::to_string(ready[1]);
      ::execl(TAVREL_PYTHON, TAVREL_PYTHON, "-c", code.c_str(), file.c_str(), fd.c_str(), (char*)nullptr);
      ::_exit(127);
    }
    ::close(ready[1]);
    char c;
    (void)::read(ready[0], &c, 1);
    ::close(ready[0]);
  }
  ~lock_holder()
  {
    if (pid > 0)
    {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
    }
  }
};

inline std::string script_path()
{
  return test_paths::source_dir() + "/tests/functional/wallet/wallet_files.py";
}

// Runs the reader script and returns its JSON output.
inline std::string script(std::initializer_list<std::string> args)
{
  std::string cmd = std::string(TAVREL_PYTHON) + " " + quote(script_path());
  for (const auto& a : args)
    cmd += " " + quote(a);
  return run(cmd);
}

// One top-level field of the script's JSON output, through the script's own interpreter.
inline std::string script_field(std::initializer_list<std::string> args, const std::string& field)
{
  std::string cmd = std::string(TAVREL_PYTHON) + " " + quote(script_path());
  for (const auto& a : args)
    cmd += " " + quote(a);
  cmd += " | " + std::string(TAVREL_PYTHON) + " -c " +
         quote("import json,sys; v=json.load(sys.stdin)[sys.argv[1]]; print(v if isinstance(v, str) else "
               "json.dumps(v))") +
         " " + quote(field);
  return run(cmd);
}

inline std::string hex(const std::string& s)
{
  return orvik::to_hex::string(
    orvik::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(s.data()), s.size()));
}
} // namespace files_test
