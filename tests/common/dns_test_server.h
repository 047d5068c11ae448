// A real authoritative DNS server (NSD) on loopback for resolver tests, set up and
// run by dns_test_server.py; the zones may be DNSSEC-signed with a fresh key.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>
#include "test_paths.h"

extern char** environ;

namespace dns_test {

struct zone
{
  std::string name;                                         // e.g. "signed.example"
  bool sign = false;                                        // sign with a fresh key
  std::vector<std::string> records;                         // zone-file lines, relative to the zone
  std::vector<std::pair<std::string, std::string>> tamper;  // edits applied after signing
};

inline std::string json_string(const std::string& s)
{
  std::string out = "\"";
  for (const char c : s)
  {
    if (c == '"' || c == '\\')
      out += '\\';
    out += c;
  }
  return out + "\"";
}

inline std::string json_zones(const std::vector<zone>& zones)
{
  std::string j = "{\"zones\": [";
  for (std::size_t i = 0; i < zones.size(); ++i)
  {
    const zone& z = zones[i];
    j += i ? ", " : "";
    j += "{\"name\": " + json_string(z.name) + ", \"signed\": " + (z.sign ? "true" : "false") + ", \"records\": [";
    for (std::size_t r = 0; r < z.records.size(); ++r)
      j += (r ? ", " : "") + json_string(z.records[r]);
    j += "], \"tamper\": [";
    for (std::size_t t = 0; t < z.tamper.size(); ++t)
      j += std::string(t ? ", " : "") + "[" + json_string(z.tamper[t].first) + ", " + json_string(z.tamper[t].second) + "]";
    j += "]}";
  }
  return j + "]}\n";
}

// Serves the zones until destroyed. ds() holds the DS record of each signed zone,
// in zone order: the trust anchors under which those zones validate.
class server
{
public:
  server(const std::string& address, unsigned port, const std::vector<zone>& zones) : m_address(address)
  {
    ::signal(SIGPIPE, SIG_IGN); // a helper that died must fail the test, not kill it
    int in[2], out[2];
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0)
      return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    std::string script = test_paths::source("/tests/common/dns_test_server.py");
    std::string python = TAVREL_PYTHON, port_text = std::to_string(port);
    std::string addr = address;
    char* argv[] = {&python[0], &script[0], &addr[0], &port_text[0], nullptr};
    const int rc = ::posix_spawn(&m_pid, argv[0], &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    m_stdin = in[1];
    m_stdout = ::fdopen(out[0], "r");
    if (rc != 0)
    {
      m_pid = -1;
      return;
    }
    const std::string request = json_zones(zones);
    if (::write(m_stdin, request.data(), request.size()) != static_cast<ssize_t>(request.size()))
      return;
    char line[512];
    while (std::fgets(line, sizeof(line), m_stdout))
    {
      std::string l(line);
      while (!l.empty() && (l.back() == '\n' || l.back() == '\r'))
        l.pop_back();
      if (l.rfind("ds ", 0) == 0)
        m_ds.push_back(l.substr(3));
      else if (l.rfind("ready ", 0) == 0)
      {
        m_port = static_cast<unsigned>(std::stoul(l.substr(6)));
        break;
      }
      else
        break;
    }
  }
  ~server()
  {
    if (m_stdin >= 0)
      ::close(m_stdin); // the helper stops NSD when its input ends
    if (m_stdout)
      std::fclose(m_stdout);
    if (m_pid <= 0)
      return;
    for (int i = 0; i < 250; ++i)
    {
      if (::waitpid(m_pid, nullptr, WNOHANG) == m_pid)
        return;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ::kill(m_pid, SIGKILL);
    ::waitpid(m_pid, nullptr, 0);
  }
  server(const server&) = delete;
  server& operator=(const server&) = delete;

  bool ready() const { return m_port != 0; }
  unsigned port() const { return m_port; }
  const std::string& address() const { return m_address; }
  // The server as a libunbound forwarder: "a.b.c.d@port".
  std::string forwarder() const { return m_address + "@" + std::to_string(m_port); }
  const std::vector<std::string>& ds() const { return m_ds; }

private:
  std::string m_address;
  pid_t m_pid = -1;
  int m_stdin = -1;
  std::FILE* m_stdout = nullptr;
  unsigned m_port = 0;
  std::vector<std::string> m_ds;
};

// DNS_PUBLIC names a server without a port, so the shared resolver reaches it only
// on port 53, which needs root (or the right to bind low ports). Picks a random
// 127.53.x.y so that suites running at the same time do not collide, and points
// DNS_PUBLIC at it (the shared resolver reads it once, on first use). Null when no
// server could be started: the suites that need it fail then, as their check cannot run.
inline const char* const PORT_53_REFUSED =
  "no server could be started on port 53, the only one DNS_PUBLIC reaches: run as root, or with "
  "CAP_NET_BIND_SERVICE, or with net.ipv4.ip_unprivileged_port_start at most 53";

inline std::unique_ptr<server> start_on_port_53(const std::vector<zone>& zones)
{
  std::random_device rd;
  for (int attempt = 0; attempt < 5; ++attempt)
  {
    const std::string address =
      "127.53." + std::to_string(1 + rd() % 254) + "." + std::to_string(1 + rd() % 254);
    auto s = std::make_unique<server>(address, 53, zones);
    if (s->ready())
    {
      ::setenv("DNS_PUBLIC", ("tcp://" + address).c_str(), 1);
      return s;
    }
  }
  return nullptr;
}

// The TXT data of a name in the order the server puts them on the wire, asked by
// the helper's own client; each entry is the record's data after its first length
// byte.
inline std::vector<std::string> wire_txt(const server& s, const std::string& name)
{
  std::vector<std::string> out;
  const std::string command = std::string(TAVREL_PYTHON) + " " + test_paths::source("/tests/common/dns_test_server.py --query ") +
                              s.address() + " " + std::to_string(s.port()) + " " + name + " 16";
  FILE* p = ::popen(command.c_str(), "r");
  if (!p)
    return out;
  char line[4096];
  while (std::fgets(line, sizeof(line), p))
  {
    std::string hex(line), bytes;
    while (!hex.empty() && (hex.back() == '\n' || hex.back() == '\r'))
      hex.pop_back();
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
      bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    if (!bytes.empty())
      out.push_back(bytes.substr(1));
  }
  ::pclose(p);
  return out;
}

// libunbound rotates a record set by an offset that changes with the clock, so the
// order a lookup returns is the order on the wire up to rotation.
inline bool is_rotation(const std::vector<std::string>& got, const std::vector<std::string>& wire)
{
  if (got.size() != wire.size())
    return false;
  for (std::size_t shift = 0; shift < wire.size() || shift == 0; ++shift)
  {
    bool same = true;
    for (std::size_t i = 0; i < wire.size() && same; ++i)
      same = got[i] == wire[(i + shift) % wire.size()];
    if (same)
      return true;
  }
  return false;
}

} // namespace dns_test
