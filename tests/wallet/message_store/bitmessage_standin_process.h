// One Bitmessage stand-in process per test: tools/bitmessage_standin/bitmessage_standin.py
// under /usr/bin/python3 on a free loopback port, with its own record file, stopped
// when the object goes. The record (one JSON object a line) is read back through the
// checker script, never through the code under test.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/socket.h>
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
inline std::string control_script() { return test_paths::source("tests/wallet/bitmessage_control.py"); }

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

inline std::string json_text(const std::string& s)
{
  std::string out = "\"";
  for (const char c : s)
  {
    if (c == '"' || c == '\\')
      out += std::string("\\") + c;
    else if (static_cast<unsigned char>(c) < 0x20)
    {
      char u[8];
      std::snprintf(u, sizeof(u), "\\u%04x", static_cast<unsigned>(static_cast<unsigned char>(c)));
      out += u;
    }
    else
      out += c;
  }
  return out + "\"";
}

// Starts argv[0] with the file actions, which it then destroys; 0 or the error number.
inline int spawn_with(std::vector<std::string> argv, posix_spawn_file_actions_t& actions, pid_t& pid)
{
  std::vector<char*> args;
  for (auto& a : argv)
    args.push_back(&a[0]);
  args.push_back(nullptr);
  const int spawned = posix_spawn(&pid, argv[0].c_str(), &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  return spawned;
}

// Waits up to five seconds for pid to end (it has been asked to), then kills it.
inline void end_process(pid_t pid)
{
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (std::chrono::steady_clock::now() < until)
  {
    if (::waitpid(pid, nullptr, WNOHANG) == pid)
      return;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
}

// One Python process (bitmessage_control.py) for all control calls and record questions of
// a stand-in, started on the first: a process per call costs a Python start-up each time.
class control_process
{
public:
  control_process() = default;
  ~control_process() { stop(); }
  control_process(const control_process&) = delete;
  control_process& operator=(const control_process&) = delete;

  // What the call printed; throws when it failed.
  std::string ask(const std::string& request, const std::string& what)
  {
    const std::string answer = call(request);
    if (answer.compare(0, 3, "ok ") != 0)
      throw std::runtime_error(what + " failed: " + answer);
    std::string out;
    for (std::size_t i = 3; i + 1 < answer.size(); i += 2)
      out.push_back(static_cast<char>(std::stoi(answer.substr(i, 2), nullptr, 16)));
    return out;
  }

  // Sends one request line, returns the answer line without its line break.
  std::string call(const std::string& line)
  {
    if (m_pid <= 0)
      start();
    const std::string out = line + "\n";
    for (std::size_t sent = 0; sent < out.size();)
    {
      const ssize_t n = ::send(m_fd, out.data() + sent, out.size() - sent, MSG_NOSIGNAL);
      if (n <= 0)
        throw std::runtime_error("the control process takes no more requests");
      sent += static_cast<std::size_t>(n);
    }
    for (;;)
    {
      const std::size_t end = m_buffer.find('\n');
      if (end != std::string::npos)
      {
        std::string answer = m_buffer.substr(0, end);
        m_buffer.erase(0, end + 1);
        return answer;
      }
      char buf[4096];
      const ssize_t n = ::recv(m_fd, buf, sizeof(buf), 0);
      if (n <= 0)
        throw std::runtime_error("the control process ended without an answer");
      m_buffer.append(buf, static_cast<std::size_t>(n));
    }
  }

private:
  void start()
  {
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0)
      throw std::runtime_error("socketpair");
    std::vector<std::string> argv = {"/usr/bin/python3", control_script()};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 0);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    const int spawned = spawn_with(argv, actions, m_pid);
    ::close(fds[1]);
    if (spawned != 0)
    {
      ::close(fds[0]);
      m_pid = -1;
      throw std::runtime_error("cannot start the control process");
    }
    m_fd = fds[0];
  }
  void stop()
  {
    if (m_fd >= 0)
      ::close(m_fd); // its end of file ends the process
    m_fd = -1;
    if (m_pid <= 0)
      return;
    end_process(m_pid);
    m_pid = -1;
  }

  pid_t m_pid = -1;
  int m_fd = -1;
  std::string m_buffer;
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
    const int spawned = spawn_with(argv, actions, m_pid);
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
    std::string request =
      "[" + json_text(url(scheme)) + ", " + json_text(admin_login) + ", " + json_text(method) + ", " + json_args + "]";
    // A raw line break in JSON text can only be white space: the request stays one line.
    for (char& c : request)
      if (c == '\n' || c == '\r')
        c = ' ';
    return m_control.ask(request, "control call " + method + " " + json_args);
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
    return m_control.ask("[\"check\", " + json_text(what) + ", " + json_text(m_record) + ", " +
                           (arg.empty() ? std::string("null") : json_text(arg)) + "]",
                         "record question " + what);
  }

private:
  void stop()
  {
    if (m_pid <= 0)
      return;
    ::kill(m_pid, SIGTERM);
    end_process(m_pid);
    m_pid = -1;
  }

  std::string m_dir;
  std::string m_record;
  std::string m_port;
  pid_t m_pid = -1;
  mutable control_process m_control;
};
} // namespace bitmessage_test
