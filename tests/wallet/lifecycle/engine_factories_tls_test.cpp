// A pinned daemon certificate: socat's TLS listener on loopback in front of the stand-in
// daemon, the digest taken by the openssl tool. The right digest connects; a wrong one
// never reaches the daemon.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <thread>

#include "../../common/listening_ports.h"
#include "../support/engine_support.h"
#include "factory_support.h"
#include "orvik/net/net_ssl_counters.h"
#include "../support/rpc_client_rig.h"

using namespace factory_test;
using namespace rpc_client_test;

namespace
{
bool accepts(std::uint16_t port)
{
  const int s = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool ok = ::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  ::close(s);
  return ok;
}

// socat terminating TLS on port and forwarding the plain stream to target. socat must
// be told its port: another suite may take it first, and then socat exits and starts
// again on a new one.
struct tls_front
{
  pid_t pid = -1;
  std::uint16_t port = 0;
  tls_front(const std::string& cert, const std::string& key, std::uint16_t target)
  {
    for (int attempt = 0; attempt < 8 && pid < 0; ++attempt)
    {
      port = listening_ports::unused_port();
      const std::string listen = "OPENSSL-LISTEN:" + std::to_string(port) + ",bind=127.0.0.1,reuseaddr,fork,cert=" +
                                 cert + ",key=" + key + ",verify=0";
      const std::string forward = "TCP:127.0.0.1:" + std::to_string(target);
      pid = ::fork();
      if (pid == 0)
      {
        ::setpgid(0, 0); // its own group: the listener is found among its processes
        ::execlp("socat", "socat", listen.c_str(), forward.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
      }
      ::setpgid(pid, pid); // either side may run first
      const auto started = listening_ports::wait_listening(pid, {port}, [this] {
        return ::waitpid(pid, nullptr, WNOHANG) == pid;
      });
      if (started == listening_ports::start_result::exited)
        pid = -1;
      else if (started == listening_ports::start_result::silent)
        break;
    }
  }
  ~tls_front()
  {
    if (pid > 0)
    {
      ::kill(-pid, SIGTERM);
      ::waitpid(pid, nullptr, 0);
    }
  }
};

scripted_reply version_answer()
{
  ps::section fork;
  fork.m_entry_map["hf_version"] = std::uint8_t(1);
  fork.m_entry_map["height"] = std::uint64_t(0);
  ps::section fork16 = fork, fork17 = fork;
  fork16.m_entry_map["hf_version"] = std::uint8_t(16);
  fork16.m_entry_map["height"] = std::uint64_t(1);
  fork17.m_entry_map["hf_version"] = std::uint8_t(17);
  fork17.m_entry_map["height"] = std::uint64_t(100000);
  return reply({{"version", std::uint32_t(0x30005)},
                {"current_height", std::uint64_t(10)},
                {"target_height", std::uint64_t(10)},
                {"hard_forks", sections({fork, fork16, fork17})}});
}

// The stand-in daemon answering get_version behind socat's TLS end, which asks for no
// client certificate; the certificate is a fresh EC one in dir.
struct tls_daemon
{
  std::string cert, key;
  daemon_standin::standin_server server{{}, {}};
  std::unique_ptr<tls_front> front;

  explicit tls_daemon(const std::string& dir) : cert(dir + "/cert.pem"), key(dir + "/key.pem")
  {
    files_test::run("openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 "
                    "-subj /CN=daemon -keyout " + key + " -out " + cert + " 2>/dev/null");
  }
  // After the stand-in has started.
  void put_tls_in_front()
  {
    server.script().add_method_reply("get_version", version_answer());
    front.reset(new tls_front(cert, key, server.port()));
  }
  std::string address_option() const { return "--daemon-address=127.0.0.1:" + std::to_string(front->port); }
};
} // namespace

TEST(engine_factories_tls, pinned_fingerprint_right_and_wrong)
{
  // scripts/test installs socat: a missing one is a broken set-up, never a pass.
  ASSERT_FALSE(files_test::run("command -v socat").empty()) << "socat is not installed (scripts/packages.txt)";
  scratch_home home;
  tls_daemon daemon(home.dir.path);
  const std::string printed = files_test::run("openssl x509 -in " + daemon.cert + " -noout -fingerprint -sha256");
  const std::size_t eq = printed.find('=');
  ASSERT_NE(std::string::npos, eq) << printed;
  const std::string fingerprint = printed.substr(eq + 1);
  ASSERT_EQ(95u, fingerprint.size()) << fingerprint;
  std::string wrong = fingerprint;
  wrong[0] = wrong[0] == '0' ? '1' : '0';

  daemon_standin::standin_server& server = daemon.server;
  std::string error;
  ASSERT_TRUE(server.start(error)) << error;
  daemon.put_tls_in_front();
  ASSERT_TRUE(accepts(daemon.front->port));
  const std::string address = daemon.address_option();

  auto pinned = tools::vivero2::make_dummy(parse({address, "--daemon-ssl-allowed-fingerprints=" + fingerprint}), false, {});
  ASSERT_TRUE(pinned);
  std::uint32_t version = 0;
  bool ssl = false;
  EXPECT_TRUE(pinned->check_connection(&version, &ssl));
  EXPECT_EQ(0x30005u, version);
  EXPECT_TRUE(ssl);
  const std::size_t seen = server.requests().size();
  EXPECT_GE(seen, 1u);

  auto mismatched = tools::vivero2::make_dummy(parse({address, "--daemon-ssl-allowed-fingerprints=" + wrong}), false, {});
  ASSERT_TRUE(mismatched);
  EXPECT_FALSE(mismatched->check_connection(&version));
  EXPECT_EQ(seen, server.requests().size());

  // With any certificate allowed the same listener is accepted.
  auto unpinned = tools::vivero2::make_dummy(parse({address, "--daemon-ssl=enabled", "--daemon-ssl-allow-any-cert"}),
                                             false, {});
  EXPECT_TRUE(unpinned->check_connection(&version));
}

TEST(engine_factories_tls, opening_makes_no_client_key)
{
  scratch_home home;
  const std::string path = home.dir.path + "/w";
  const std::uint64_t before = orvik::net_utils::rsa_certificates_generated();
  {
    auto creator = engine_test::make_engine();
    tools::vivero2::test_view::create(*creator, path, "pw");
    creator->store();
  }
  // The default daemon TLS mode (autodetect), offline and not: no connection, no key.
  for (const bool offline : {true, false})
  {
    std::vector<std::string> args{"--password=pw", "--daemon-address=127.0.0.1:1"};
    if (offline)
      args.push_back("--offline");
    auto opened = tools::vivero2::make_from_file(parse(args), false, path, {});
    ASSERT_TRUE(opened.first) << offline;
  }
  EXPECT_EQ(before, orvik::net_utils::rsa_certificates_generated());

  // scripts/test installs socat: a missing one is a broken set-up, never a pass.
  ASSERT_FALSE(files_test::run("command -v socat").empty()) << "socat is not installed (scripts/packages.txt)";
  // A TLS daemon that asks for no client certificate gets none either.
  tls_daemon daemon(home.dir.path);
  std::string error;
  ASSERT_TRUE(daemon.server.start(error)) << error;
  daemon.put_tls_in_front();
  ASSERT_TRUE(accepts(daemon.front->port));
  auto wallet = tools::vivero2::make_dummy(
    parse({daemon.address_option(), "--daemon-ssl=enabled", "--daemon-ssl-allow-any-cert"}), false, {});
  ASSERT_TRUE(wallet);
  std::uint32_t version = 0;
  bool ssl = false;
  EXPECT_TRUE(wallet->check_connection(&version, &ssl));
  EXPECT_TRUE(ssl);
  EXPECT_EQ(before, orvik::net_utils::rsa_certificates_generated());
}
