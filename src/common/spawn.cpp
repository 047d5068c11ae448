#include "common/spawn.h"

#include <fcntl.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "common/system.h"
#include "orvik/log.h"

#define SPAWN_CAT "spawn"

namespace tools {

namespace {

// What a child reports back through the error pipe; nothing arrives when the
// program image was replaced.
struct child_report
{
  int stage; // report_fork or report_exec
  int error;
};
constexpr int report_fork = 1;
constexpr int report_exec = 2;
constexpr int report_fd = 3;

// Between fork and exec only async-signal-safe calls: no allocation, no locks.
void write_report(int fd, int stage, int error)
{
  const child_report r{stage, error};
  const char* p = reinterpret_cast<const char*>(&r);
  std::size_t left = sizeof(r);
  while (left > 0)
  {
    const ssize_t n = ::write(fd, p, left);
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0)
      return;
    p += n;
    left -= static_cast<std::size_t>(n);
  }
}

[[noreturn]] void exec_child(const char* path, char* const* argv, int report)
{
  // Keep the report pipe at a fixed descriptor, still closed on exec.
  if (report != report_fd)
  {
    if (::dup3(report, report_fd, O_CLOEXEC) < 0)
    {
      write_report(report, report_exec, errno);
      _exit(127);
    }
    report = report_fd;
  }
  tools::closefrom(report_fd + 1);
  ::close(0);
  char* const empty_env[] = {nullptr};
  ::execve(path, argv, empty_env);
  write_report(report, report_exec, errno);
  _exit(127);
}

// Reads the child's report until every write end is closed.
bool read_report(int fd, child_report& r)
{
  char* p = reinterpret_cast<char*>(&r);
  std::size_t got = 0;
  while (got < sizeof(r))
  {
    const ssize_t n = ::read(fd, p + got, sizeof(r) - got);
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0)
      break;
    got += static_cast<std::size_t>(n);
  }
  return got == sizeof(r);
}

} // namespace

int spawn(const char* path, const std::vector<std::string>& args, bool wait)
{
  std::vector<char*> argv;
  argv.reserve(args.size() + 1);
  for (const auto& a : args)
    argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  int pipe_fds[2];
  if (::pipe2(pipe_fds, O_CLOEXEC) != 0)
  {
    LOG_ERROR_CAT(SPAWN_CAT, "Error forking: " << std::strerror(errno));
    return -1;
  }

  const pid_t pid = ::fork();
  if (pid < 0)
  {
    const int err = errno;
    ::close(pipe_fds[0]);
    ::close(pipe_fds[1]);
    LOG_ERROR_CAT(SPAWN_CAT, "Error forking: " << std::strerror(err));
    return -1;
  }
  if (pid == 0)
  {
    ::close(pipe_fds[0]);
    if (!wait)
    {
      // Double fork: the program becomes a child of init, which reaps it, and
      // this intermediate child is reaped below at once. SIGCHLD stays as it is.
      const pid_t grandchild = ::fork();
      if (grandchild < 0)
      {
        write_report(pipe_fds[1], report_fork, errno);
        _exit(1);
      }
      if (grandchild > 0)
        _exit(0);
    }
    exec_child(path, argv.data(), pipe_fds[1]);
  }

  ::close(pipe_fds[1]);
  if (!wait)
  {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR)
    {
    }
  }
  child_report report{};
  const bool reported = read_report(pipe_fds[0], report);
  ::close(pipe_fds[0]);
  if (reported)
  {
    if (report.stage == report_fork)
    {
      LOG_ERROR_CAT(SPAWN_CAT, "Error forking: " << std::strerror(report.error));
      return -1;
    }
    LOG_ERROR_CAT(SPAWN_CAT, "Failed to execve: " << std::strerror(report.error));
  }
  if (!wait)
    return 0;

  for (;;)
  {
    int status = 0;
    const pid_t w = ::waitpid(pid, &status, WUNTRACED | WCONTINUED);
    if (w < 0)
    {
      if (errno == EINTR)
        continue;
      LOG_ERROR_CAT(SPAWN_CAT, "Error waiting for child: " << std::strerror(errno));
      return -1;
    }
    if (WIFEXITED(status))
    {
      LOG_INFO_CAT(SPAWN_CAT, "Child exited with " << WEXITSTATUS(status));
      return WEXITSTATUS(status);
    }
    if (WIFSIGNALED(status))
    {
      LOG_INFO_CAT(SPAWN_CAT, "Child killed by " << WTERMSIG(status));
      return 128 + WTERMSIG(status);
    }
    // Stopped or continued: keep waiting for the end.
  }
}

} // namespace tools
