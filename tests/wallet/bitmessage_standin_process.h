// One Bitmessage stand-in process per test: tools/bitmessage_standin/bitmessage_standin.py
// under /usr/bin/python3 on a free loopback port, with its own record file, stopped
// when the object goes. The record (one JSON object a line) is read back through the
// checker script, never through the code under test.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "test_paths.h"

extern char** environ;

namespace bitmessage_test
{
inline std::string standin_script() { return test_paths::source("tools/bitmessage_standin/bitmessage_standin.py"); }
inline std::string record_script() { return test_paths::source("tests/wallet/bitmessage_record.py"); }

inline std::string shell_quote(const std::string& s)
{
  std::string out = "'";
  for (const char c : s)
    out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// Standard output of a command; throws when it fails.
inline std::string run_output(const std::string& command)
{
  FILE* p = ::popen(command.c_str(), "r");
  if (!p)
    throw std::runtime_error("cannot run " + command);
  std::string out;
  std::array<char, 4096> buf{};
  std::size_t n = 0;
  while ((n = std::fread(buf.data(), 1, buf.size(), p)) > 0)
    out.append(buf.data(), n);
  const int status = ::pclose(p);
  if (status != 0)
    throw std::runtime_error("failed (" + std::to_string(status) + "): " + command + "\n" + out);
  return out;
}

inline std::string temp_dir()
{
  char tmpl[] = "/tmp/tavrel-bitmessage-XXXXXX";
  if (!::mkdtemp(tmpl))
    throw std::runtime_error("mkdtemp");
  return tmpl;
}

struct account
{
  std::string login;   // user:password
  std::string address; // its own Bitmessage address
};

class standin
{
public:
  static constexpr const char* admin_login = "standin-admin:control";

  // port 0: any free port. Extra arguments go after the accounts (TLS files).
  explicit standin(const std::vector<account>& accounts, unsigned port = 0, std::vector<std::string> extra = {})
    : m_dir(temp_dir()), m_record(m_dir + "/record.jsonl")
  {
    std::vector<std::string> argv = {"/usr/bin/python3", standin_script(), "--port", std::to_string(port),
                                     "--record", m_record, "--admin", admin_login};
    for (const account& a : accounts)
    {
      argv.push_back("--account");
      argv.push_back(a.login + "=" + a.address);
    }
    argv.insert(argv.end(), extra.begin(), extra.end());
    int out[2];
    if (::pipe(out) != 0)
      throw std::runtime_error("pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    const std::string err = m_dir + "/stderr.txt";
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::vector<char*> args;
    for (auto& a : argv)
      args.push_back(&a[0]);
    args.push_back(nullptr);
    const int spawned = posix_spawn(&m_pid, argv[0].c_str(), &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    if (spawned != 0)
    {
      ::close(out[0]);
      throw std::runtime_error("cannot start the Bitmessage stand-in");
    }
    char c;
    while (::read(out[0], &c, 1) == 1 && c != '\n')
      m_port.push_back(c);
    ::close(out[0]);
    if (m_port.empty() || m_port.find_first_not_of("0123456789") != std::string::npos)
    {
      stop();
      std::ifstream e(err);
      std::stringstream ss;
      ss << e.rdbuf();
      throw std::runtime_error("the Bitmessage stand-in printed no port: " + ss.str());
    }
  }
  ~standin()
  {
    stop();
    std::remove(m_record.c_str());
    std::remove((m_dir + "/stderr.txt").c_str());
    ::rmdir(m_dir.c_str());
  }
  standin(const standin&) = delete;
  standin& operator=(const standin&) = delete;

  const std::string& port() const { return m_port; }
  const std::string& record() const { return m_record; }
  std::string url(const std::string& scheme = "http") const { return scheme + "://127.0.0.1:" + m_port + "/"; }

  // One test-only call through xmlrpc.client; JSON arguments, JSON result.
  std::string control(const std::string& method, const std::string& json_args, const std::string& scheme = "http") const
  {
    return run_output("/usr/bin/python3 " + shell_quote(standin_script()) + " control " + shell_quote(url(scheme)) +
                      " " + shell_quote(admin_login) + " " + shell_quote(method) + " " + shell_quote(json_args));
  }
  void script(const std::string& method, const std::string& kind, const std::string& json_value, int count = 1,
              const std::string& scheme = "http") const
  {
    control("standin_script",
            "[\"" + method + "\", \"" + kind + "\", " + json_value + ", " + std::to_string(count) + "]", scheme);
  }

  // The checker's answer about the record: "key=value" lines.
  std::string check(const std::string& what, const std::string& arg = "") const
  {
    return run_output("/usr/bin/python3 " + shell_quote(record_script()) + " " + shell_quote(what) + " " +
                      shell_quote(m_record) + (arg.empty() ? "" : " " + shell_quote(arg)));
  }

private:
  void stop()
  {
    if (m_pid <= 0)
      return;
    ::kill(m_pid, SIGTERM);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (std::chrono::steady_clock::now() < until)
    {
      if (::waitpid(m_pid, nullptr, WNOHANG) == m_pid)
      {
        m_pid = -1;
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ::kill(m_pid, SIGKILL);
    ::waitpid(m_pid, nullptr, 0);
    m_pid = -1;
  }

  std::string m_dir;
  std::string m_record;
  std::string m_port;
  pid_t m_pid = -1;
};
} // namespace bitmessage_test
