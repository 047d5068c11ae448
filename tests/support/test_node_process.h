// Starting and stopping the build folder's tavrel-testnode for the C++ suites: standard
// input from /dev/null, standard error into a file of the caller's, and the port the node
// picks read from the first line it prints.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "test_paths.h"

extern char** environ;

namespace test_node_process {

inline std::string program() { return test_paths::binary_dir() + "/tools/tavrel-testnode"; }

// SIGTERM, then up to `wait` for the process to end; SIGKILL after that. True when it
// ended by itself with status 0. Sets pid to -1; does nothing for a pid of -1.
inline bool stop(pid_t& pid, std::chrono::milliseconds wait)
{
  if (pid <= 0)
    return false;
  ::kill(pid, SIGTERM);
  const auto until = std::chrono::steady_clock::now() + wait;
  while (std::chrono::steady_clock::now() < until)
  {
    int status = 0;
    if (::waitpid(pid, &status, WNOHANG) == pid)
    {
      pid = -1;
      return WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
  pid = -1;
  return false;
}

struct started
{
  pid_t pid = -1;
  std::string port;
};

// The node with these arguments after the program name. Throws std::runtime_error when it
// does not start or prints no port; a node that printed no port is stopped first (up to
// stop_wait).
inline started start(const std::vector<std::string>& arguments, const std::string& err_log,
                     std::chrono::milliseconds stop_wait)
{
  const std::string path = program();
  int out[2];
  if (::pipe(out) != 0)
    throw std::runtime_error("pipe");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  posix_spawn_file_actions_addopen(&actions, 2, err_log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  std::vector<std::string> argv = {path};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  std::vector<char*> args;
  for (auto& a : argv)
    args.push_back(&a[0]);
  args.push_back(nullptr);
  started s;
  const int spawned = posix_spawn(&s.pid, path.c_str(), &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  if (spawned != 0)
  {
    ::close(out[0]);
    throw std::runtime_error("cannot start " + path);
  }
  char c;
  while (::read(out[0], &c, 1) == 1 && c != '\n')
    s.port.push_back(c);
  ::close(out[0]);
  if (s.port.empty() || s.port.size() > 5 || s.port.find_first_not_of("0123456789") != std::string::npos)
  {
    stop(s.pid, stop_wait);
    throw std::runtime_error("the test node printed no port; see " + err_log);
  }
  return s;
}

} // namespace test_node_process
