#include "common/signal_handler.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <thread>

#include "orvik/log.h"

namespace tools {

namespace {
// Never destroyed: a signal may arrive while static objects are being torn down.
struct signal_state
{
  int pipe_read = -1;
  int pipe_write = -1;
  std::mutex mutex;
  std::function<void(int)> handler;
  bool watcher_started = false;
};

signal_state& state()
{
  static signal_state* s = new signal_state();
  return *s;
}

// Read by the system's handler, so kept outside the state's lock.
volatile sig_atomic_t g_pipe_write = -1;
} // namespace

void signal_handler::posix_handler(int type)
{
  const int saved_errno = errno;
  const unsigned char b = static_cast<unsigned char>(type);
  const int fd = g_pipe_write;
  if (fd >= 0)
  {
    // A full pipe already holds pending signals: dropping this one loses nothing.
    ssize_t r = ::write(fd, &b, 1);
    (void)r;
  }
  errno = saved_errno;
}

void signal_handler::handle_signal(int type)
{
  signal_state& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  if (!s.handler)
    return;
  try
  {
    s.handler(type);
  }
  catch (const std::exception& e)
  {
    LOG_ERROR_CAT("global", "Exception in signal handling: " << e.what());
  }
  catch (...)
  {
    LOG_ERROR_CAT("global", "Unknown exception in signal handling");
  }
}

void signal_handler::watcher()
{
  const int fd = state().pipe_read;
  for (;;)
  {
    unsigned char b;
    const ssize_t r = ::read(fd, &b, 1);
    if (r == 1)
      handle_signal(b);
    else if (r < 0 && errno == EINTR)
      continue;
    else
      return;
  }
}

bool signal_handler::install(std::function<void(int)> f)
{
  signal_state& s = state();
  {
    std::lock_guard<std::mutex> lock(s.mutex);
    if (!s.watcher_started)
    {
      int fds[2];
      if (::pipe2(fds, O_CLOEXEC) != 0)
        return false;
      ::fcntl(fds[1], F_SETFL, ::fcntl(fds[1], F_GETFL) | O_NONBLOCK);
      s.pipe_read = fds[0];
      s.pipe_write = fds[1];
      try
      {
        std::thread(&signal_handler::watcher).detach();
      }
      catch (const std::exception&)
      {
        ::close(fds[0]);
        ::close(fds[1]);
        s.pipe_read = s.pipe_write = -1;
        return false;
      }
      s.watcher_started = true;
      g_pipe_write = s.pipe_write;
    }
    s.handler = std::move(f);
  }

  struct sigaction sa;
  sa.sa_handler = &signal_handler::posix_handler;
  sigemptyset(&sa.sa_mask);
  // Restart interrupted reads so a signal never eats a line being typed.
  sa.sa_flags = SA_RESTART;
  ::sigaction(SIGINT, &sa, nullptr);
  ::sigaction(SIGTERM, &sa, nullptr);
  ::signal(SIGPIPE, SIG_IGN);
  return true;
}

void signal_handler::reset()
{
  signal_state& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.handler = nullptr;
}

} // namespace tools
