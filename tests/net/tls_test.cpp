// TLS against openssl s_server, with certificates made by openssl req here.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <boost/asio/ssl.hpp>
#include <boost/filesystem/path.hpp>

#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include "orvik/net/http_client.h"
#include "orvik/net/net_helper.h"
#include "orvik/net/net_helper_asio.h"
#include "orvik/net/net_ssl_counters.h"
#include "support.h"

// A namespace of its own: the suites compiled in the same unit have helpers of the same names.
namespace tls_cases {

using namespace orvik::net_utils;

namespace {

constexpr std::chrono::milliseconds timeout{10000};

std::vector<std::uint8_t> fingerprint_of(const std::string& cert)
{
  // "SHA256 Fingerprint=AB:CD:..."
  const std::string out = net_test::capture("openssl x509 -in '" + cert + "' -noout -fingerprint -sha256");
  std::vector<std::uint8_t> fp;
  for (std::size_t i = out.find('=') + 1; i + 1 < out.size(); i += 3)
    fp.push_back(static_cast<std::uint8_t>(std::stoul(out.substr(i, 2), nullptr, 16)));
  return fp;
}

struct tls_env
{
  net_test::temp_dir dir;

  tls_env()
  {
    const std::string d = dir.path;
    dir.write("localhost.ext", "subjectAltName=DNS:localhost,IP:127.0.0.1\n");
    dir.write("other.ext", "subjectAltName=DNS:other.example\n");
    // openssl ca, for a certificate whose validity has ended (openssl x509 takes no past dates).
    dir.write("signer.cnf", "[ca]\ndefault_ca = signer\n[signer]\ndatabase = index.txt\nnew_certs_dir = .\n"
                            "serial = serial\ndefault_md = sha256\npolicy = any_name\n[any_name]\ncommonName = supplied\n");
    dir.write("index.txt", "");
    dir.write("serial", "1000\n");
    // A whole reply, which s_server -HTTP sends as it is.
    dir.write("page", "HTTP/1.1 200 OK\r\nContent-Length: 9\r\nConnection: close\r\n\r\ntls page\n");
    const std::string req = "openssl req -newkey rsa:2048 -nodes -days 2 ";
    const std::string script =
      "cd '" + d + "' && " + req + "-x509 -keyout self.key -out self.pem -subj /CN=localhost " +
      "-addext subjectAltName=DNS:localhost,IP:127.0.0.1 && " + req +
      "-x509 -keyout ca.key -out ca.pem -subj /CN=tavrel-test-ca && " + req +
      "-x509 -keyout ca2.key -out ca2.pem -subj /CN=unrelated-ca && " + req +
      "-keyout host.key -out host.csr -subj /CN=localhost && " +
      "openssl x509 -req -in host.csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 2 -out host.pem -extfile localhost.ext && " +
      req + "-keyout other.key -out other.csr -subj /CN=other.example && " +
      "openssl x509 -req -in other.csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 2 -out other.pem -extfile other.ext && " +
      "openssl ca -batch -config signer.cnf -cert ca.pem -keyfile ca.key -in host.csr -out expired.pem -notext " +
      "-startdate 20200101000000Z -enddate 20200102000000Z && cp host.key expired.key";
    if (net_test::run("(" + script + ") >'" + d + "/openssl.log' 2>&1") != 0)
      throw std::runtime_error("openssl req failed: " + dir.read("openssl.log"));
  }

  // An s_server that echoes each line reversed.
  std::unique_ptr<net_test::process> server(const std::string& name, std::uint16_t& port,
                                            std::vector<std::string> extra = {})
  {
    std::vector<std::uint16_t> ports(1);
    auto p = net_test::start_on_ports(ports, [&](const std::vector<std::uint16_t>& chosen) {
      std::vector<std::string> argv = {"openssl", "s_server", "-accept", "127.0.0.1:" + std::to_string(chosen[0]),
                                       "-cert", dir.file(name + ".pem"), "-key", dir.file(name + ".key"), "-rev"};
      argv.insert(argv.end(), extra.begin(), extra.end());
      return std::make_unique<net_test::process>(argv, dir.file(name + "-" + std::to_string(chosen[0]) + ".log"));
    });
    if (!p)
      throw std::runtime_error("s_server did not start");
    port = ports[0];
    return p;
  }

  // An s_server that answers "GET /page" over TLS with the file of that name, then closes.
  std::unique_ptr<net_test::process> web_server(std::uint16_t& port)
  {
    std::vector<std::uint16_t> ports(1);
    auto p = net_test::start_on_ports(ports, [&](const std::vector<std::uint16_t>& chosen) {
      const std::string accept = "127.0.0.1:" + std::to_string(chosen[0]);
      // It serves files of its working folder.
      return std::make_unique<net_test::process>(
        std::vector<std::string>{"sh", "-c", "cd '" + dir.path + "' && exec openssl s_server -accept " + accept +
                                               " -cert self.pem -key self.key -HTTP"},
        dir.file("web-" + std::to_string(chosen[0]) + ".log"));
    });
    if (!p)
      throw std::runtime_error("s_server -HTTP did not start");
    port = ports[0];
    return p;
  }
};

tls_env& env()
{
  static tls_env instance;
  return instance;
}

// Connects, and when that works, checks one line goes through the TLS stream.
bool talk(blocked_mode_client& c, const std::string& host, std::uint16_t port)
{
  if (!c.connect(host, std::to_string(port), timeout))
    return false;
  bool ssl = false;
  EXPECT_TRUE(c.is_connected(&ssl));
  EXPECT_TRUE(ssl);
  EXPECT_TRUE(c.send("tavrel\n", timeout));
  std::string reply, part;
  while (reply.find('\n') == std::string::npos && c.recv(part, timeout) && !part.empty())
    reply += part;
  EXPECT_EQ("lervat\n", reply);
  return true;
}

// Copies bytes both ways between a scripted server's connection and a new one to the
// loopback port, until either side ends. The first byte the client sends goes into first
// (when it still holds -1) before it is passed on.
void relay_to(int fd, std::uint16_t port, std::atomic<int>& first)
{
  const int out = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(port);
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(out, reinterpret_cast<const sockaddr*>(&to), sizeof(to)) == 0)
  {
    pollfd ends[2] = {{fd, POLLIN, 0}, {out, POLLIN, 0}};
    char buf[4096];
    // A hang guard: a minute without a byte either way ends the relay.
    while (::poll(ends, 2, 60000) > 0)
    {
      const int from = (ends[0].revents != 0) ? 0 : 1;
      const ssize_t n = ::recv(ends[from].fd, buf, sizeof(buf), 0);
      if (n <= 0)
        break;
      int none = -1;
      if (from == 0)
        first.compare_exchange_strong(none, static_cast<unsigned char>(buf[0]));
      net_test::send_all(ends[1 - from].fd, std::string(buf, static_cast<std::size_t>(n)));
    }
  }
  ::close(out);
}

// Reads one plain request; its first byte goes into first.
std::string read_request_noting_first(int fd, std::atomic<int>& first)
{
  std::string request = net_test::read_request(fd);
  if (!request.empty())
    first = static_cast<unsigned char>(request[0]);
  return request;
}

// As a front that ends TLS for its clients: reads one plain request from fd, carries it to
// the TLS server on the loopback port over TLS, and sends back in the clear all that server
// answers until it closes. OpenSSL's own client speaks to the server, not the one under test.
// The request's first byte goes into first.
void carry_over_tls(int fd, std::uint16_t port, std::atomic<int>& first)
{
  const std::string request = read_request_noting_first(fd, first);
  const int out = ::socket(AF_INET, SOCK_STREAM, 0);
  // A hang guard, as the relay's.
  timeval limit{60, 0};
  ::setsockopt(out, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof(limit));
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(port);
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  SSL_CTX* const ctx = SSL_CTX_new(TLS_client_method());
  SSL* const ssl = SSL_new(ctx);
  if (::connect(out, reinterpret_cast<const sockaddr*>(&to), sizeof(to)) == 0 && SSL_set_fd(ssl, out) == 1 &&
      SSL_connect(ssl) == 1 && SSL_write(ssl, request.data(), static_cast<int>(request.size())) > 0)
  {
    char buf[4096];
    for (int n; (n = SSL_read(ssl, buf, sizeof(buf))) > 0;)
      net_test::send_all(fd, std::string(buf, static_cast<std::size_t>(n)));
  }
  SSL_free(ssl);
  SSL_CTX_free(ctx);
  ::close(out);
}

struct cert_file_env
{
  explicit cert_file_env(const std::string& path) { ::setenv("SSL_CERT_FILE", path.c_str(), 1); }
  ~cert_file_env() { ::unsetenv("SSL_CERT_FILE"); }
};

} // namespace

TEST(net_tls, pinned_fingerprint)
{
  std::uint16_t port = 0;
  auto server = env().server("self", port);
  {
    blocked_mode_client c;
    c.set_ssl(ssl_options_t({fingerprint_of(env().dir.file("self.pem"))}, ""));
    EXPECT_TRUE(talk(c, "127.0.0.1", port));
  }
  for (const ssl_support_t mode : {ssl_support_t::enabled, ssl_support_t::autodetect})
  {
    // Another pin: refused, and never downgraded or accepted unverified.
    ssl_options_t options({fingerprint_of(env().dir.file("ca.pem"))}, "");
    options.support = mode;
    blocked_mode_client c;
    c.set_ssl(std::move(options));
    EXPECT_FALSE(c.connect("127.0.0.1", std::to_string(port), timeout)) << int(mode);
    EXPECT_FALSE(c.is_connected());
  }
}

TEST(net_tls, ca_from_ssl_cert_file)
{
  std::uint16_t host_port = 0, other_port = 0;
  auto host = env().server("host", host_port);
  auto other = env().server("other", other_port);
  {
    cert_file_env ca(env().dir.file("ca.pem"));
    blocked_mode_client c;
    c.set_ssl(ssl_support_t::enabled); // system_ca
    EXPECT_TRUE(talk(c, "localhost", host_port));
    EXPECT_TRUE(talk(c, "127.0.0.1", host_port));
    EXPECT_FALSE(c.connect("localhost", std::to_string(other_port), timeout)) << "name does not match";
  }
  {
    cert_file_env ca(env().dir.file("ca2.pem"));
    blocked_mode_client c;
    c.set_ssl(ssl_support_t::enabled);
    EXPECT_FALSE(c.connect("localhost", std::to_string(host_port), timeout)) << "unknown issuer";
  }
  {
    // A CA of the user's: the chain decides, whatever the name.
    ssl_options_t options({}, env().dir.file("ca.pem"));
    options.verification = ssl_verification_mode::user_ca;
    blocked_mode_client c;
    c.set_ssl(std::move(options));
    EXPECT_TRUE(talk(c, "localhost", other_port));
  }
  {
    // Pinned: passes in system_ca mode although neither chain nor name fit.
    ssl_options_t options({fingerprint_of(env().dir.file("other.pem"))}, "");
    options.verification = ssl_verification_mode::system_ca;
    blocked_mode_client c;
    c.set_ssl(std::move(options));
    EXPECT_TRUE(talk(c, "localhost", other_port));
  }
}

TEST(net_tls, old_protocol_refused)
{
  std::uint16_t port = 0;
  auto server = env().server("self", port, {"-tls1_1", "-cipher", "DEFAULT@SECLEVEL=0"});
  // The server itself works for a TLS 1.1 client.
  EXPECT_EQ(0, net_test::run("echo x | timeout 5 openssl s_client -connect 127.0.0.1:" + std::to_string(port) +
                             " -tls1_1 -cipher DEFAULT@SECLEVEL=0 >/dev/null 2>&1"));
  ssl_options_t options({fingerprint_of(env().dir.file("self.pem"))}, "");
  blocked_mode_client c;
  c.set_ssl(std::move(options));
  EXPECT_FALSE(c.connect("127.0.0.1", std::to_string(port), timeout));
}

TEST(net_tls, generated_client_certificate_seen_by_server)
{
  std::uint16_t port = 0;
  auto server = env().server("self", port, {"-verify", "1"});
  blocked_mode_client c;
  c.set_ssl(ssl_options_t({fingerprint_of(env().dir.file("self.pem"))}, ""));
  ASSERT_TRUE(talk(c, "127.0.0.1", port));
  c.disconnect();
  server.reset();
  const std::string log = env().dir.read("self-" + std::to_string(port) + ".log");
  // The server saw a self-signed certificate with an empty subject.
  EXPECT_NE(std::string::npos, log.find("Peer certificate: \n")) << log;
  EXPECT_NE(std::string::npos, log.find("verify error:num=18:self-signed certificate")) << log;
  EXPECT_EQ(std::string::npos, log.find("No peer certificate")) << log;
}

TEST(net_tls, generated_client_certificate_made_once_when_asked)
{
  std::uint16_t quiet_port = 0, asking_port = 0;
  auto quiet = env().server("self", quiet_port);
  auto asking = env().server("self", asking_port, {"-verify", "1"});
  const std::uint64_t before = rsa_certificates_generated();
  blocked_mode_client c;
  c.set_ssl(ssl_options_t({fingerprint_of(env().dir.file("self.pem"))}, ""));
  EXPECT_EQ(before, rsa_certificates_generated()) << "setting the server makes no key";
  ASSERT_TRUE(talk(c, "127.0.0.1", quiet_port));
  c.disconnect();
  EXPECT_EQ(before, rsa_certificates_generated()) << "a server that asks for no certificate gets none";
  for (int round = 0; round < 2; ++round)
  {
    ASSERT_TRUE(talk(c, "127.0.0.1", asking_port)) << round;
    c.disconnect();
    // One key for the client, made on the first connection that needed it.
    EXPECT_EQ(before + 1, rsa_certificates_generated()) << round;
  }
  {
    // Another client has its own.
    blocked_mode_client other;
    other.set_ssl(ssl_options_t({fingerprint_of(env().dir.file("self.pem"))}, ""));
    ASSERT_TRUE(talk(other, "127.0.0.1", asking_port));
    other.disconnect();
    EXPECT_EQ(before + 2, rsa_certificates_generated());
  }
  asking.reset();
  const std::string log = env().dir.read("self-" + std::to_string(asking_port) + ".log");
  std::size_t presented = 0;
  for (std::size_t at = log.find("Peer certificate: \n"); at != std::string::npos;
       at = log.find("Peer certificate: \n", at + 1))
    ++presented;
  EXPECT_EQ(3u, presented) << log;
  EXPECT_EQ(std::string::npos, log.find("No peer certificate")) << log;
}

TEST(net_tls, autodetect_against_plain_server)
{
  net_test::scripted_server plain(
    [](int fd, int) {
      // A plain HTTP peer answers the TLS hello with garbage and closes.
      net_test::read_exact(fd, 5);
      net_test::send_all(fd, "HTTP/1.1 400 Bad Request\r\n\r\n");
    },
    1);
  // A plain peer answers the greeting with bytes that are no TLS, or closes on it: either
  // way the transport falls back to plain TCP, when nothing is pinned.
  for (const bool answers : {true, false})
  {
    SCOPED_TRACE(answers ? "answered" : "closed");
    blocked_mode_client c;
    ssl_options_t options(ssl_support_t::autodetect);
    options.verification = ssl_verification_mode::none;
    c.set_ssl(std::move(options));
    net_test::scripted_server fallback(
      [answers](int fd, int index) {
        if (index == 0)
        {
          net_test::read_exact(fd, 5);
          if (answers)
            net_test::send_all(fd, "HTTP/1.1 400 Bad Request\r\n\r\n");
        }
        else
        {
          net_test::send_all(fd, "plain");
          char b[16];
          ::recv(fd, b, sizeof(b), 0);
        }
      },
      2);
    ASSERT_TRUE(c.connect("127.0.0.1", std::to_string(fallback.port()), timeout));
    bool ssl = true;
    EXPECT_TRUE(c.is_connected(&ssl));
    EXPECT_FALSE(ssl);
    std::string got;
    EXPECT_TRUE(c.recv(got, timeout));
    EXPECT_EQ("plain", got);
    c.disconnect();
  }
  {
    // With pinning there is no fallback.
    ssl_options_t options({fingerprint_of(env().dir.file("self.pem"))}, "");
    options.support = ssl_support_t::autodetect;
    blocked_mode_client c;
    c.set_ssl(std::move(options));
    EXPECT_FALSE(c.connect("127.0.0.1", std::to_string(plain.port()), timeout));
  }
}

// A handshake cut short by abort() from another thread (a pause, a claim of the link, a
// Ctrl-C) got no answer from the server: no sign that it lacks TLS. No fallback, and the next
// connection to the same server speaks TLS.
TEST(net_tls, autodetect_handshake_cut_short_keeps_tls)
{
  std::uint16_t tls_port = 0;
  auto tls_server = env().server("self", tls_port);
  std::atomic<bool> hello_held{false};
  std::atomic<int> later_first_byte{-1};
  // The first connection takes the greeting and answers nothing, as a stalled link; the
  // later ones reach the TLS server.
  net_test::scripted_server link(
    [&](int fd, int index) {
      if (index == 0)
      {
        const std::string header = net_test::read_exact(fd, 5);
        hello_held = header.size() == 5 && header[0] == 0x16;
        net_test::hold_until_closed(fd);
        return;
      }
      relay_to(fd, tls_port, later_first_byte);
    },
    2);
  blocked_mode_client c;
  ssl_options_t options(ssl_support_t::autodetect);
  options.verification = ssl_verification_mode::none;
  c.set_ssl(std::move(options));
  std::atomic<bool> hello_before_abort{false};
  std::thread aborter([&] {
    // Bounded so that a greeting that never came fails the case instead of hanging it.
    for (int i = 0; i < 6000 && !hello_held.load(); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    hello_before_abort = hello_held.load();
    c.abort();
  });
  // The attempt could only end by itself after twice the aborter's longest wait.
  const bool connected = c.connect("127.0.0.1", std::to_string(link.port()), std::chrono::milliseconds(120000));
  aborter.join();
  EXPECT_FALSE(connected) << "fell back to plain TCP";
  EXPECT_TRUE(hello_held.load()) << "the first connection got no TLS greeting";
  EXPECT_TRUE(hello_before_abort.load());
  EXPECT_FALSE(c.connect("127.0.0.1", std::to_string(link.port()), timeout)) << "no connection until resume()";
  c.resume();
  EXPECT_TRUE(talk(c, "127.0.0.1", link.port()));
  EXPECT_EQ(0x16, later_first_byte.load()) << "the next connection began with a TLS record";
  c.disconnect();
}

// Autodetect through the HTTP client: a handshake that failed or ran out of time falls back to
// plain TCP, and the fallback stays for later connections only once a plain reply came back.
// The cases differ only in the peer; each is asked twice, the first time with a short
// handshake deadline.
TEST(net_tls, autodetect_keeps_plain_only_once_a_plain_reply_came)
{
  std::uint16_t web_port = 0;
  auto web = env().web_server(web_port);
  const std::string plain_reply = "HTTP/1.1 200 OK\r\nContent-Length: 11\r\nConnection: close\r\n\r\nplain page\n";
  struct peer_case
  {
    const char* name;
    // Handles connection index, whose first byte the client sent goes into first.
    std::function<void(int fd, int index, std::atomic<int>& first)> script;
    bool first_call_works;
    const char* page;
    // First byte of the connection that carried the second call.
    int second_first_byte;
  };
  const auto serve_plain = [&](int fd, std::atomic<int>& first) {
    // As a plain server that reads up to the end of a request's header before it answers:
    // a TLS greeting has no such end, and it waits until the client gives up.
    const std::string request = net_test::read_request(fd);
    if (!request.empty())
      first = static_cast<unsigned char>(request[0]);
    if (request.compare(0, 10, "GET /page ") == 0)
      net_test::send_all(fd, plain_reply);
  };
  const std::vector<peer_case> cases = {
    {"plain node behind a front that holds a TLS greeting until it times out",
     [&](int fd, int, std::atomic<int>& first) { serve_plain(fd, first); }, true, "plain page\n", 'G'},
    {"TLS-only node whose first connection is accepted and closed at once",
     [&](int fd, int index, std::atomic<int>& first) {
       if (index > 0)
         relay_to(fd, web_port, first);
     },
     false, "tls page\n", 0x16},
    {"TLS-only node behind a link that holds the first greeting until it times out",
     [&](int fd, int index, std::atomic<int>& first) {
       if (index == 0)
         net_test::hold_until_closed(fd);
       else
         relay_to(fd, web_port, first);
     },
     false, "tls page\n", 0x16},
  };
  for (const peer_case& pc : cases)
  {
    SCOPED_TRACE(pc.name);
    std::atomic<int> first_bytes[3] = {{-1}, {-1}, {-1}};
    net_test::scripted_server peer([&](int fd, int index) { pc.script(fd, index, first_bytes[index]); }, 3);
    orvik::net_utils::http::http_simple_client c;
    ssl_options_t options(ssl_support_t::autodetect);
    options.verification = ssl_verification_mode::none;
    c.set_server("127.0.0.1", std::to_string(peer.port()), boost::none, std::move(options));
    const orvik::net_utils::http::http_response_info* info = nullptr;
    // The first connection with a short deadline: the handshake's, in the held cases.
    const bool first_call =
      c.connect(std::chrono::milliseconds(1000)) && c.invoke_get("/page", timeout, {}, &info) && info->m_response_code == 200;
    EXPECT_EQ(pc.first_call_works, first_call);
    if (first_call)
    {
      EXPECT_EQ("plain page\n", info->m_body);
    }
    // Both replies end their connection: the second call makes the third connection.
    c.disconnect();
    info = nullptr;
    const bool second_call = c.invoke_get("/page", timeout, {}, &info);
    EXPECT_TRUE(second_call) << "not reached at the second call";
    if (second_call)
    {
      EXPECT_EQ(200, info->m_response_code);
      EXPECT_EQ(pc.page, info->m_body);
    }
    EXPECT_EQ(pc.second_first_byte, first_bytes[2].load()) << "the second call's connection began otherwise";
    EXPECT_EQ('G', first_bytes[1].load()) << "the fallback's connection was no plain request";
    c.disconnect();
  }
}

// A front that answers the TLS greeting itself and carries plain requests to a TLS-only node
// over TLS, for one exchange; then it passes every byte as it comes. Plain worked once, so
// the client kept to it; the first plain connection that fails after that puts TLS back on
// trial, and the next call or the one after reaches the node over TLS. The cases differ in
// how that plain connection fails.
TEST(net_tls, autodetect_tries_tls_again_once_plain_fails)
{
  std::uint16_t web_port = 0;
  auto web = env().web_server(web_port);
  struct failure_case
  {
    const char* name;
    // The front's third connection; none in the refused case, where it goes to a closed port.
    std::function<void(int fd, std::atomic<int>& first)> third;
    bool third_refused;
  };
  const std::vector<failure_case> cases = {
    {"the node closes on a plain request", [&](int fd, std::atomic<int>& first) { relay_to(fd, web_port, first); },
     false},
    {"reset once the request came",
     [&](int fd, std::atomic<int>& first) {
       read_request_noting_first(fd, first);
       linger abort{1, 0};
       ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &abort, sizeof(abort));
     },
     false},
    {"answered with a TLS alert, then held",
     [&](int fd, std::atomic<int>& first) {
       read_request_noting_first(fd, first);
       net_test::send_all(fd, std::string("\x15\x03\x03\x00\x02\x02\x46", 7));
       net_test::hold_until_closed(fd);
     },
     false},
    {"refused", nullptr, true},
  };
  for (const failure_case& fc : cases)
  {
    SCOPED_TRACE(fc.name);
    std::atomic<int> first_bytes[5] = {{-1}, {-1}, {-1}, {-1}, {-1}};
    std::atomic<int> last_index{-1};
    net_test::scripted_server front(
      [&](int fd, int index) {
        last_index = index;
        std::atomic<int>& first = first_bytes[index];
        if (index == 0)
        {
          const std::string header = net_test::read_exact(fd, 5);
          if (!header.empty())
            first = static_cast<unsigned char>(header[0]);
          net_test::send_all(fd, "HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\n\r\n");
        }
        else if (index == 1)
          carry_over_tls(fd, web_port, first);
        else if (index == 2 && !fc.third_refused)
          fc.third(fd, first);
        else
          relay_to(fd, web_port, first);
      },
      5);
    const net_test::closed_port refusing;
    int connections = 0;
    orvik::net_utils::http::http_simple_client c;
    c.set_connector([&](const std::string& host, const std::string& port, boost::asio::steady_timer& deadline) {
      const bool refuse = fc.third_refused && connections++ == 2;
      return direct_connect{}(host, refuse ? std::to_string(refusing.port()) : port, deadline);
    });
    ssl_options_t options(ssl_support_t::autodetect);
    options.verification = ssl_verification_mode::none;
    c.set_server("127.0.0.1", std::to_string(front.port()), boost::none, std::move(options));
    const orvik::net_utils::http::http_response_info* info = nullptr;
    ASSERT_TRUE(c.invoke_get("/page", timeout, {}, &info)) << "the downgraded call failed";
    EXPECT_EQ(200, info->m_response_code);
    EXPECT_EQ("tls page\n", info->m_body) << "not carried to the node";
    EXPECT_EQ(0x16, first_bytes[0].load()) << "the first connection began with no TLS greeting";
    EXPECT_EQ('G', first_bytes[1].load()) << "the downgraded call was no plain request";
    c.disconnect();
    // The front steps aside now. A call that fails holds no connection for the next one.
    int reached_at = 0;
    for (int call = 2; call <= 3 && reached_at == 0; ++call)
    {
      info = nullptr;
      if (c.invoke_get("/page", timeout, {}, &info) && info->m_response_code == 200)
        reached_at = call;
      c.disconnect();
    }
    if (reached_at == 0)
    {
      ADD_FAILURE() << "the TLS-only node was not reached at the two calls after the front stepped aside";
      continue;
    }
    EXPECT_EQ("tls page\n", info->m_body);
    // The call that worked made the last connection the front saw.
    const int carried_by = last_index.load();
    ASSERT_GE(carried_by, 2);
    EXPECT_EQ(0x16, first_bytes[carried_by].load()) << "the call that reached the node was not over TLS";
  }
}

// A certificate refused in a mode that wants a verified peer: the transport says why.
TEST(net_tls, refused_certificate_says_why)
{
  struct refusal_case
  {
    const char* name;
    const char* server_cert;
    std::function<ssl_options_t()> options;
    const char* host;
    std::string said;
  };
  const std::vector<refusal_case> cases = {
    {"expired, signed by the CA given", "expired",
     [] {
       ssl_options_t o({}, env().dir.file("ca.pem"));
       o.verification = ssl_verification_mode::user_ca;
       return o;
     },
     "127.0.0.1", "it has expired"},
    {"self-signed, not by the CA given", "self", [] { return ssl_options_t({}, env().dir.file("ca.pem")); },
     "127.0.0.1", "unknown issuer: no trusted certificate authority signed it"},
    {"fingerprint not allowed", "self",
     [] { return ssl_options_t({fingerprint_of(env().dir.file("ca.pem"))}, ""); }, "127.0.0.1",
     "its fingerprint is not among the allowed ones"},
    {"signed by a CA of the system for another host", "other",
     [] { return ssl_options_t(ssl_support_t::enabled); }, "localhost", "it was issued for another host"},
  };
  cert_file_env system_ca(env().dir.file("ca.pem"));
  for (const refusal_case& rc : cases)
  {
    SCOPED_TRACE(rc.name);
    std::uint16_t port = 0;
    auto server = env().server(rc.server_cert, port);
    blocked_mode_client c;
    c.set_ssl(rc.options());
    EXPECT_FALSE(c.connect(rc.host, std::to_string(port), timeout));
    const boost::system::error_code refusal = c.certificate_refusal();
    EXPECT_EQ(&certificate_refusal_category(), &refusal.category());
    EXPECT_EQ(rc.said, refusal.message());
    // The same options reach a server whose certificate they accept: the reason goes.
    std::uint16_t good_port = 0;
    auto good = env().server("host", good_port);
    ssl_options_t accepting({fingerprint_of(env().dir.file("host.pem"))}, "");
    c.set_ssl(std::move(accepting));
    EXPECT_TRUE(talk(c, "127.0.0.1", good_port));
    EXPECT_FALSE(c.certificate_refusal());
  }
  {
    // A handshake that failed on something else is no refusal.
    net_test::scripted_server plain([](int fd, int) { net_test::send_all(fd, "HTTP/1.1 400 Bad Request\r\n\r\n"); });
    blocked_mode_client c;
    c.set_ssl(ssl_options_t({fingerprint_of(env().dir.file("self.pem"))}, ""));
    EXPECT_FALSE(c.connect("127.0.0.1", std::to_string(plain.port()), timeout));
    EXPECT_FALSE(c.certificate_refusal());
  }
}

TEST(net_tls, silent_server_handshake_times_out)
{
  net_test::scripted_server silent([](int fd, int) { net_test::hold_until_closed(fd); });
  ssl_options_t options({fingerprint_of(env().dir.file("self.pem"))}, "");
  blocked_mode_client c;
  c.set_ssl(std::move(options));
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(c.connect("127.0.0.1", std::to_string(silent.port()), std::chrono::milliseconds(300)));
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_GE(took, std::chrono::milliseconds(300));
  EXPECT_LT(took, std::chrono::milliseconds(3000)); // ten times the timeout: a loaded machine is slow, not stuck
}

TEST(net_tls, support_text_and_strength)
{
  ssl_support_t s = ssl_support_t::disabled;
  EXPECT_TRUE(ssl_support_from_string(s, "autodetect"));
  EXPECT_EQ(ssl_support_t::autodetect, s);
  EXPECT_FALSE(ssl_support_from_string(s, "Autodetect"));
  EXPECT_FALSE(ssl_support_from_string(s, " enabled"));
  EXPECT_EQ(ssl_support_t::autodetect, s);
  const ssl_options_t system(ssl_support_t::enabled);
  for (const char* strong : {"abc.onion", "x.i2p", ".i2p"})
    EXPECT_TRUE(system.has_strong_verification(strong)) << strong;
  for (const char* weak : {"abc.ONION", "onion", "ab.onion.example"})
    EXPECT_FALSE(system.has_strong_verification(weak)) << weak;
  EXPECT_TRUE(ssl_options_t({}, "").has_strong_verification("example"));

  ssl_options_t only_cert(ssl_support_t::enabled);
  only_cert.auth.certificate_path = "/nonexistent";
  blocked_mode_client c;
  EXPECT_THROW(c.set_ssl(only_cert), std::runtime_error);
  ssl_options_t no_ca({}, "/nonexistent/ca.pem");
  no_ca.verification = ssl_verification_mode::user_ca;
  try
  {
    c.set_ssl(no_ca);
    ADD_FAILURE() << "no exception";
  }
  catch (const std::exception& e)
  {
    EXPECT_NE(std::string::npos, std::string(e.what()).find("Failed to load user CA file at /nonexistent/ca.pem"));
  }
  EXPECT_FALSE(is_ssl(reinterpret_cast<const unsigned char*>("\x16\x03\x01\x00\x05\x01\x00\x00"), 8));
  const unsigned char hello[] = {22, 3, 1, 0, 5, 1, 0, 0, 1};
  EXPECT_TRUE(is_ssl(hello, sizeof(hello)));
}

TEST(net_tls, no_downgrade_after_tls)
{
  std::uint16_t port = 0;
  auto server = env().server("self", port);
  net_test::scripted_server plain([](int fd, int) { net_test::send_all(fd, "HTTP/1.1 400 Bad Request\r\n\r\n"); }, 2);
  ssl_options_t options(ssl_support_t::autodetect);
  options.verification = ssl_verification_mode::none;
  blocked_mode_client c;
  c.set_ssl(std::move(options));
  ASSERT_TRUE(talk(c, "127.0.0.1", port));
  // Once TLS worked, a failed handshake is an error, not a reason to go plain.
  EXPECT_FALSE(c.connect("127.0.0.1", std::to_string(plain.port()), timeout));
}

TEST(net_tls, generated_certificate_fields)
{
  EVP_PKEY* key = nullptr;
  X509* cert = nullptr;
  ASSERT_TRUE(create_rsa_ssl_certificate(key, cert));
  EXPECT_EQ(4096, EVP_PKEY_get_bits(key));
  EXPECT_EQ(1, ASN1_INTEGER_get(X509_get0_serialNumber(cert)));
  int days = 0, seconds = 0;
  ASSERT_EQ(1, ASN1_TIME_diff(&days, &seconds, X509_get0_notBefore(cert), X509_get0_notAfter(cert)));
  EXPECT_EQ(15724800, days * 86400 + seconds);
  EXPECT_EQ(1, X509_verify(cert, key));
  EXPECT_EQ(0, X509_NAME_entry_count(X509_get_subject_name(cert)));
  EVP_PKEY_free(key);
  X509_free(cert);
}

TEST(net_tls, stored_generated_keys_are_made_once_per_context)
{
  const std::uint64_t before = rsa_certificates_generated();
  boost::asio::ssl::context ctx = ssl_options_t(ssl_support_t::autodetect).create_context();
  EXPECT_EQ(before, rsa_certificates_generated());
  const std::string first = env().dir.file("once-a"), second = env().dir.file("once-b");
  ASSERT_FALSE(store_ssl_keys(ctx, first));
  ASSERT_FALSE(store_ssl_keys(ctx, second));
  EXPECT_EQ(before + 1, rsa_certificates_generated());
  EXPECT_EQ(env().dir.read("once-a.crt"), env().dir.read("once-b.crt"));
  EXPECT_EQ(net_test::capture("openssl x509 -in '" + first + ".crt' -noout -pubkey"),
            net_test::capture("openssl pkey -in '" + second + ".key' -pubout"));
  EXPECT_NE(std::string::npos,
            net_test::capture("openssl pkey -in '" + first + ".key' -noout -text").find("Private-Key: (4096 bit"));
}

TEST(net_tls, store_keys)
{
  boost::asio::ssl::context ctx = ssl_options_t({fingerprint_of(env().dir.file("self.pem"))}, "").create_context();
  EXPECT_EQ(EINVAL, store_ssl_keys(ctx, boost::filesystem::path()).value());
  const std::string base = env().dir.file("stored");
  ASSERT_FALSE(store_ssl_keys(ctx, base));
  struct stat st{};
  ASSERT_EQ(0, ::stat((base + ".key").c_str(), &st));
  EXPECT_EQ(0400u, st.st_mode & 0777);
  ASSERT_EQ(0, ::stat((base + ".crt").c_str(), &st));
  EXPECT_EQ(0444u, st.st_mode & 0777);
  // The files are a usable key and certificate pair.
  EXPECT_EQ(0, net_test::run("openssl x509 -in '" + base + ".crt' -noout && openssl pkey -in '" + base +
                             ".key' -noout"));
}

} // namespace tls_cases
