// Helpers for tests that talk to real servers on loopback: servers started on fresh
// ports, temp folders, child processes with their own config, and a scripted TCP peer.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "../../common/listening_ports.h"

extern char** environ;

namespace net_test {

// A loopback port that refuses connections: bound, never listening, and held, so no
// other suite can start a server on it meanwhile.
class closed_port
{
public:
  closed_port()
  {
    m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
    m_port = listening_ports::bind_any_loopback_port(m_fd);
  }
  ~closed_port() { ::close(m_fd); }
  closed_port(const closed_port&) = delete;
  closed_port& operator=(const closed_port&) = delete;
  std::uint16_t port() const { return m_port; }

private:
  int m_fd;
  std::uint16_t m_port;
};

struct temp_dir
{
  std::string path;
  temp_dir()
  {
    char tmpl[] = "/tmp/tavrel-net-XXXXXX";
    const char* p = ::mkdtemp(tmpl);
    if (!p)
      throw std::runtime_error("mkdtemp");
    path = p;
    ::chmod(path.c_str(), 0755);
  }
  ~temp_dir() { std::system(("rm -rf '" + path + "'").c_str()); }
  std::string file(const std::string& name) const { return path + "/" + name; }
  void write(const std::string& name, const std::string& text, mode_t mode = 0644) const
  {
    std::ofstream(file(name)) << text;
    ::chmod(file(name).c_str(), mode);
  }
  std::string read(const std::string& name) const
  {
    std::ifstream in(file(name));
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
};

inline int run(const std::string& command) { return std::system(command.c_str()); }

inline std::string capture(const std::string& command)
{
  std::string out;
  if (FILE* p = ::popen(command.c_str(), "r"))
  {
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof(buf), p)) > 0)
      out.append(buf, n);
    ::pclose(p);
  }
  return out;
}

// A child process; stdout and stderr go to log_path. Stopped in the destructor.
class process
{
public:
  process(std::vector<std::string> argv, const std::string& log_path, const std::string& stdin_path = "/dev/null")
  {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, stdin_path.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, log_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attr, 0);
    std::vector<char*> args;
    for (auto& a : argv)
      args.push_back(&a[0]);
    args.push_back(nullptr);
    if (posix_spawnp(&m_pid, args[0], &actions, &attr, args.data(), environ) != 0)
      m_pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
  }
  ~process() { stop(); }
  bool running() const { return m_pid > 0 && ::kill(m_pid, 0) == 0; }
  // Its own process group's id.
  pid_t pid() const { return m_pid; }
  // Reaps a process that has ended (a zombie still passes running()).
  bool exited()
  {
    if (m_pid <= 0)
      return true;
    if (::waitpid(m_pid, nullptr, WNOHANG) != m_pid)
      return false;
    ::kill(-m_pid, SIGKILL); // workers it may have left
    m_pid = -1;
    return true;
  }
  void stop()
  {
    if (m_pid <= 0)
      return;
    ::kill(-m_pid, SIGTERM); // its own process group: the server and its workers
    for (int i = 0; i < 100; ++i)
    {
      if (::waitpid(m_pid, nullptr, WNOHANG) == m_pid)
      {
        m_pid = -1;
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ::kill(-m_pid, SIGKILL);
    ::waitpid(m_pid, nullptr, 0);
    m_pid = -1;
  }

private:
  pid_t m_pid = -1;
};

// A server that must be told its ports: start(ports) runs it on fresh ports until
// its own processes listen on all of them. Another suite may bind a port between the
// pick and the server's own bind; that server exits and is started again on new
// ports. Null when no attempt came up.
inline std::unique_ptr<process> start_on_ports(
  std::vector<std::uint16_t>& ports, const std::function<std::unique_ptr<process>(const std::vector<std::uint16_t>&)>& start,
  int attempts = 8)
{
  for (int i = 0; i < attempts; ++i)
  {
    for (std::uint16_t& p : ports)
      p = listening_ports::unused_port();
    std::unique_ptr<process> server = start(ports);
    switch (listening_ports::wait_listening(server->pid(), ports, [&] { return server->exited(); }))
    {
    case listening_ports::start_result::listening:
      return server;
    case listening_ports::start_result::exited:
      continue;
    case listening_ports::start_result::silent:
      return nullptr;
    }
  }
  return nullptr;
}

// Holds a connection without answering until the peer closes it (or a minute passes):
// a silent peer that outlasts any timeout the client under test may use.
inline void hold_until_closed(int fd)
{
  timeval limit{60, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof(limit));
  char buf[1024];
  while (::recv(fd, buf, sizeof(buf), 0) > 0)
  {
  }
}

// A loopback TCP listener whose connections are handled by a script on a thread.
class scripted_server
{
public:
  using script = std::function<void(int fd, int index)>;

  explicit scripted_server(script s, int connections = 1) : m_script(std::move(s))
  {
    m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
    int one = 1;
    ::setsockopt(m_fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));
    m_port = listening_ports::bind_any_loopback_port(m_fd);
    ::listen(m_fd, 8);
    m_thread = std::thread([this, connections] {
      for (int i = 0; i < connections; ++i)
      {
        const int c = ::accept(m_fd, nullptr, nullptr);
        if (c < 0)
          return;
        int one = 1;
        ::setsockopt(c, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
        m_script(c, i);
        ::close(c);
        ++m_accepted;
      }
    });
  }
  ~scripted_server()
  {
    ::shutdown(m_fd, SHUT_RDWR);
    ::close(m_fd);
    if (m_thread.joinable())
      m_thread.join();
  }
  std::uint16_t port() const { return m_port; }
  int accepted() const { return m_accepted; }

private:
  script m_script;
  int m_fd;
  std::uint16_t m_port;
  std::atomic<int> m_accepted{0};
  std::thread m_thread;
};

inline void send_all(int fd, const std::string& data)
{
  std::size_t off = 0;
  while (off < data.size())
  {
    const ssize_t n = ::send(fd, data.data() + off, data.size() - off, MSG_NOSIGNAL);
    if (n <= 0)
      return;
    off += static_cast<std::size_t>(n);
  }
}

// Reads one request: the header, then as many body bytes as its Content-Length says.
inline std::string read_request(int fd)
{
  std::string in;
  char buf[4096];
  std::size_t need = std::string::npos;
  for (;;)
  {
    if (need == std::string::npos)
    {
      const std::size_t end = in.find("\r\n\r\n");
      if (end != std::string::npos)
      {
        std::size_t length = 0;
        const std::size_t cl = in.find("Content-Length: ");
        if (cl != std::string::npos && cl < end)
          length = std::stoul(in.substr(cl + 16));
        need = end + 4 + length;
      }
    }
    if (need != std::string::npos && in.size() >= need)
      return in;
    const ssize_t n = ::recv(fd, buf, sizeof(buf), 0);
    if (n <= 0)
      return in;
    in.append(buf, static_cast<std::size_t>(n));
  }
}

inline std::string read_exact(int fd, std::size_t count)
{
  std::string in;
  char buf[1024];
  while (in.size() < count)
  {
    const ssize_t n = ::recv(fd, buf, std::min(sizeof(buf), count - in.size()), 0);
    if (n <= 0)
      break;
    in.append(buf, static_cast<std::size_t>(n));
  }
  return in;
}

} // namespace net_test
