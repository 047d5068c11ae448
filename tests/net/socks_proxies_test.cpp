// The proxy-capable HTTP client through dante-server, microsocks and a small
// scripted proxy (SOCKS 4a, Tor's RESOLVE, odd replies).
#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>

#include "net/http.h"
#include "net/socks.h"
#include "support.h"

// A namespace of its own: the suites compiled in the same unit have helpers of the same names.
namespace socks_cases {

using namespace orvik::net_utils;

namespace {

constexpr std::chrono::milliseconds timeout{10000};

// An HTTP target that answers every request on each connection with 200.
net_test::scripted_server::script http_target(std::atomic<int>& requests)
{
  return [&requests](int fd, int) {
    for (;;)
    {
      if (net_test::read_request(fd).empty())
        return;
      ++requests;
      net_test::send_all(fd, "HTTP/1.1 200 OK\r\nContent-Length: 7\r\n\r\ntarget!");
    }
  };
}

bool get_through(const std::string& proxy, const std::string& host, std::uint16_t port, std::string* body = nullptr)
{
  net::http::client_factory factory;
  auto c = factory.create();
  c->set_server(host, std::to_string(port), boost::none, ssl_support_t::disabled);
  EXPECT_TRUE(c->set_proxy(proxy));
  const http::http_response_info* info = nullptr;
  const bool ok = c->invoke_get("/", timeout, "", &info);
  if (ok && body)
    *body = info->m_body;
  return ok;
}

struct dante
{
  net_test::temp_dir dir;
  std::uint16_t port = 0;
  std::unique_ptr<net_test::process> server;

  explicit dante(const std::string& method)
  {
    std::vector<std::uint16_t> ports(1);
    server = net_test::start_on_ports(ports, [&](const std::vector<std::uint16_t>& p) {
      dir.write("danted.conf", "logoutput: " + dir.file("danted.log") + "\n" + "internal: 127.0.0.1 port = " +
                                 std::to_string(p[0]) + "\n" + "external: 127.0.0.1\n" + "socksmethod: " + method +
                                 "\n" + "clientmethod: none\n" +
                                 (::geteuid() == 0 ? "user.privileged: root\nuser.unprivileged: nobody\n" : "") +
                                 "client pass { from: 127.0.0.0/8 to: 0.0.0.0/0 }\n" +
                                 "socks pass { from: 127.0.0.0/8 to: 127.0.0.0/8 command: connect }\n");
      return std::make_unique<net_test::process>(
        std::vector<std::string>{"/usr/sbin/danted", "-f", dir.file("danted.conf"), "-p", dir.file("danted.pid"), "-N",
                                 "1"},
        dir.file("stdout.log"));
    });
    port = ports[0];
    if (!server)
      throw std::runtime_error("danted did not start: " + dir.read("stdout.log") + dir.read("danted.log"));
  }
};

} // namespace

TEST(net_socks_real, dante_socks5_and_socks4)
{
  std::atomic<int> requests{0};
  net_test::scripted_server target(http_target(requests), 4);
  dante proxy("none");
  std::string body;
  EXPECT_TRUE(get_through("socks5://127.0.0.1:" + std::to_string(proxy.port), "127.0.0.1", target.port(), &body));
  EXPECT_EQ("target!", body);
  EXPECT_TRUE(get_through("socks4://127.0.0.1:" + std::to_string(proxy.port), "127.0.0.1", target.port()));
  EXPECT_TRUE(get_through("socks5://127.0.0.1:" + std::to_string(proxy.port), "localhost", target.port()))
    << "the proxy resolves the name";
  EXPECT_EQ(3, requests.load());
}

TEST(net_socks_real, dante_refuses_unknown_user)
{
  // RFC 1929 sub-negotiation reaches dante, which checks the system's users.
  std::atomic<int> requests{0};
  net_test::scripted_server target(http_target(requests), 1);
  dante proxy("username");
  EXPECT_FALSE(get_through("socks5://no-such-user:pw@127.0.0.1:" + std::to_string(proxy.port), "127.0.0.1",
                           target.port()));
  EXPECT_FALSE(get_through("socks5://127.0.0.1:" + std::to_string(proxy.port), "127.0.0.1", target.port()))
    << "no credentials offered";
  EXPECT_EQ(0, requests.load());
}

TEST(net_socks_real, microsocks_user_and_password)
{
  std::atomic<int> requests{0};
  net_test::scripted_server target(http_target(requests), 4);
  net_test::temp_dir dir;
  std::vector<std::uint16_t> ports(1);
  const auto proxy = net_test::start_on_ports(ports, [&](const std::vector<std::uint16_t>& p) {
    return std::make_unique<net_test::process>(
      std::vector<std::string>{"microsocks", "-i", "127.0.0.1", "-p", std::to_string(p[0]), "-u", "alice", "-P", "s3cr:t"},
      dir.file("microsocks.log"));
  });
  ASSERT_TRUE(proxy) << dir.read("microsocks.log");
  const std::uint16_t port = ports[0];
  const std::string at = "@127.0.0.1:" + std::to_string(port);
  std::string body;
  EXPECT_TRUE(get_through("socks5://alice:s3cr%3At" + at, "127.0.0.1", target.port(), &body));
  EXPECT_EQ("target!", body);
  EXPECT_TRUE(get_through("socks5://alice:s3cr%3At" + at, "localhost", target.port()));
  EXPECT_FALSE(get_through("socks5://alice:wrong" + at, "127.0.0.1", target.port()));
  EXPECT_FALSE(get_through("socks5://127.0.0.1:" + std::to_string(port), "127.0.0.1", target.port()));
  EXPECT_EQ(2, requests.load());
}

namespace {

// A proxy that records its request bytes, grants with the given reply and
// then answers HTTP itself as if it were the destination.
struct scripted_proxy
{
  std::string request;
  std::string reply;
  std::size_t request_size; // 0: SOCKS 4a, read up to the second NUL
  net_test::scripted_server server;

  scripted_proxy(std::string grant, std::size_t size, int connections = 1)
    : reply(std::move(grant)), request_size(size), server(
                                                     [this](int fd, int) {
                                                       if (request_size)
                                                         request = net_test::read_exact(fd, request_size);
                                                       else
                                                       {
                                                         int nuls = 0;
                                                         while (nuls < 2)
                                                         {
                                                           const std::string b = net_test::read_exact(fd, 1);
                                                           if (b.empty())
                                                             return;
                                                           request += b;
                                                           if (request.size() > 8 && b[0] == '\0')
                                                             ++nuls;
                                                         }
                                                       }
                                                       net_test::send_all(fd, reply);
                                                       if (net_test::read_request(fd).empty())
                                                         return;
                                                       net_test::send_all(fd, "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok");
                                                       net_test::read_request(fd);
                                                     },
                                                     connections)
  {}
  std::string address(const char* scheme) const { return std::string(scheme) + "://127.0.0.1:" + std::to_string(server.port()); }
};

struct resolver final : net::socks::client
{
  using client::client;
  boost::system::error_code result;
  bool called = false;
  void done(boost::system::error_code error, std::shared_ptr<client>) override
  {
    result = error;
    called = true;
  }
};

} // namespace

TEST(net_socks_scripted, socks4a_connect_by_name)
{
  scripted_proxy proxy(std::string("\x00\x5A\x00\x00\x00\x00\x00\x00", 8), 0);
  std::string body;
  ASSERT_TRUE(get_through(proxy.address("socks4a"), "hidden.example", 80, &body));
  EXPECT_EQ("ok", body);
  EXPECT_EQ(std::string("\x04\x01\x00\x50\x00\x00\x00\x01\x00hidden.example\x00", 24), proxy.request);
}

TEST(net_socks_scripted, socks4_refusals)
{
  scripted_proxy rejected(std::string("\x00\x5B\x00\x00\x00\x00\x00\x00", 8), 9);
  EXPECT_FALSE(get_through(rejected.address("socks4"), "127.0.0.1", 80));
  EXPECT_EQ(std::string("\x04\x01\x00\x50\x7F\x00\x00\x01\x00", 9), rejected.request);

  // A name cannot go through SOCKS 4: nothing is even connected.
  scripted_proxy unused(std::string("\x00\x5A\x00\x00\x00\x00\x00\x00", 8), 9);
  EXPECT_FALSE(get_through(unused.address("socks4"), "hidden.example", 80));
  // A proxy text that does not parse never falls back to a direct connection.
  std::atomic<int> requests{0};
  net_test::scripted_server target(http_target(requests), 1);
  EXPECT_FALSE(get_through("socks9://127.0.0.1:1", "127.0.0.1", target.port()));
  EXPECT_TRUE(get_through("", "127.0.0.1", target.port())) << "empty text: direct";
  EXPECT_EQ(1, requests.load());
}

TEST(net_socks_scripted, tor_resolve)
{
  scripted_proxy proxy(std::string("\x00\x5A\x00\x00\x0A\x01\x02\x03", 8), 0);
  boost::asio::io_context io;
  auto c = std::make_shared<resolver>(boost::asio::ip::tcp::socket(io), net::socks::version::socks4a_resolve);
  ASSERT_TRUE(c->set_resolve_command("abcdefghijklmnop.onion"));
  ASSERT_TRUE(net::socks::client::connect_and_send(
    c, boost::asio::ip::tcp::endpoint(boost::asio::ip::make_address("127.0.0.1"), proxy.server.port())));
  io.run_for(std::chrono::seconds(10));
  ASSERT_TRUE(c->called);
  EXPECT_FALSE(c->result) << c->result.message();
  EXPECT_EQ(std::string("\x04\xF0\x00\x00\x00\x00\x00\x01\x00" "abcdefghijklmnop.onion\x00", 32), proxy.request);
  ASSERT_EQ(8, c->part_length(0));
  EXPECT_EQ(std::string("\x0A\x01\x02\x03", 4), std::string(reinterpret_cast<const char*>(c->buffer()) + 4, 4));
}

TEST(net_socks_scripted, socks5_bound_name_reply)
{
  // Method reply, then a CONNECT reply whose bound address is a name.
  const std::string replies = std::string("\x05\x00", 2) + std::string("\x05\x00\x00\x03\x09", 5) + "localhost" +
                              std::string("\x00\x50", 2);
  net_test::scripted_server proxy([&replies](int fd, int) {
    net_test::read_exact(fd, 3);
    net_test::send_all(fd, replies.substr(0, 2));
    net_test::read_exact(fd, 10);
    net_test::send_all(fd, replies.substr(2));
    net_test::read_request(fd);
    net_test::send_all(fd, "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok");
    net_test::read_request(fd);
  });
  std::string body;
  EXPECT_TRUE(get_through("socks5://127.0.0.1:" + std::to_string(proxy.port()), "127.0.0.1", 80, &body));
  EXPECT_EQ("ok", body);
}

TEST(net_socks_scripted, silent_proxy_times_out)
{
  net_test::scripted_server proxy([](int fd, int) { net_test::hold_until_closed(fd); });
  net::http::client_factory factory;
  auto c = factory.create();
  c->set_server("127.0.0.1", "80", boost::none, ssl_support_t::disabled);
  c->set_proxy("socks5://127.0.0.1:" + std::to_string(proxy.port()));
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(c->invoke_get("/", std::chrono::milliseconds(300)));
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_GE(took, std::chrono::milliseconds(300));
  EXPECT_LT(took, std::chrono::milliseconds(3000)); // ten times the timeout: a loaded machine is slow, not stuck
}

} // namespace socks_cases
