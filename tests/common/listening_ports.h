// Starting an outside server (Apache, dante, openssl s_server, socat...) that must be
// told its port: the port is picked free, but another suite running at the same time
// may bind it before the server does. A connect to the port then reaches the other
// suite's listener, so readiness is judged by who holds the listening socket (read
// from /proc), and a server that exits first is started again on a new port.
#pragma once

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/types.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace listening_ports {

// Binds `fd` to a loopback port the system picks and answers that port.
inline std::uint16_t bind_any_loopback_port(int fd)
{
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a));
  socklen_t len = sizeof(a);
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  return ntohs(a.sin_port);
}

// A port nobody held a moment ago (it may be taken again at any time).
inline std::uint16_t unused_port()
{
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  const std::uint16_t port = bind_any_loopback_port(fd);
  ::close(fd);
  return port;
}

// Inodes of the TCP sockets listening on port, IPv4 and IPv6.
inline std::set<unsigned long> listener_inodes(std::uint16_t port)
{
  std::set<unsigned long> out;
  for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"})
  {
    std::ifstream in(table);
    std::string line;
    std::getline(in, line); // column names
    while (std::getline(in, line))
    {
      // "sl local_address rem_address st tx:rx tr:when retrnsmt uid timeout inode"
      std::istringstream f(line);
      std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout;
      unsigned long inode = 0;
      if (!(f >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >> inode))
        continue;
      const std::size_t colon = local.rfind(':');
      if (state == "0A" && colon != std::string::npos &&
          std::strtoul(local.c_str() + colon + 1, nullptr, 16) == port)
        out.insert(inode);
    }
  }
  return out;
}

// True when a process of group pgid holds one of the sockets.
inline bool group_holds(pid_t pgid, const std::set<unsigned long>& inodes)
{
  if (inodes.empty())
    return false;
  DIR* proc = ::opendir("/proc");
  if (!proc)
    return false;
  bool found = false;
  while (const dirent* e = ::readdir(proc))
  {
    if (found)
      break;
    const std::string pid = e->d_name;
    if (pid.empty() || pid.find_first_not_of("0123456789") != std::string::npos)
      continue;
    // "pid (name) state ppid pgrp ...": the name may hold spaces, so count from its ')'.
    std::ifstream stat("/proc/" + pid + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const std::size_t close = text.rfind(')');
    if (close == std::string::npos)
      continue;
    std::istringstream rest(text.substr(close + 1));
    std::string state;
    long ppid = 0, group = 0;
    if (!(rest >> state >> ppid >> group) || group != pgid)
      continue;
    const std::string fds = "/proc/" + pid + "/fd";
    DIR* d = ::opendir(fds.c_str());
    if (!d)
      continue;
    while (const dirent* fd = ::readdir(d))
    {
      char target[64];
      const ssize_t n = ::readlink((fds + "/" + fd->d_name).c_str(), target, sizeof(target) - 1);
      if (n <= 0)
        continue;
      target[n] = '\0';
      unsigned long inode = 0;
      if (std::sscanf(target, "socket:[%lu]", &inode) == 1 && inodes.count(inode))
      {
        found = true;
        break;
      }
    }
    ::closedir(d);
  }
  ::closedir(proc);
  return found;
}

enum class start_result
{
  listening, // the group holds a listener on every port
  exited,    // the server stopped first: most likely a port was taken
  silent,    // neither within the limit
};

// Waits until processes of group pgid listen on every port, or exited() says the
// server has stopped.
inline start_result wait_listening(pid_t pgid, const std::vector<std::uint16_t>& ports,
                                   const std::function<bool()>& exited,
                                   std::chrono::milliseconds limit = std::chrono::milliseconds(60000))
{
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end)
  {
    bool all = true;
    for (const std::uint16_t p : ports)
      all = all && group_holds(pgid, listener_inodes(p));
    if (all)
      return start_result::listening;
    if (exited())
      return start_result::exited;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return start_result::silent;
}

} // namespace listening_ports
