// The HTTP client against Apache httpd: Digest authentication with
// mod_auth_digest and a file made by htdigest, and keep-alive against
// "Connection: close".
#include <gtest/gtest.h>

#include <pwd.h>

#include "orvik/net/http_client.h"
#include "support.h"

// A namespace of its own: the suites compiled in the same unit have helpers of the same names.
namespace apache_cases {

using namespace orvik::net_utils;

namespace {

constexpr std::chrono::milliseconds timeout{10000};

struct apache
{
  net_test::temp_dir dir;
  std::uint16_t port = 0;
  std::unique_ptr<net_test::process> server;

  explicit apache(bool keep_alive)
  {
    const std::string d = dir.path;
    ::mkdir(dir.file("www").c_str(), 0755);
    ::mkdir(dir.file("www/secret").c_str(), 0755);
    dir.write("www/hello.txt", "hello from apache\n");
    dir.write("www/secret/data.txt", "digest protected\n");
    if (net_test::run("printf 'secret\\nsecret\\n' | htdigest -c '" + dir.file("digest.txt") +
                      "' 'tavrel test' alice >/dev/null 2>&1") != 0)
      throw std::runtime_error("htdigest failed");
    ::chmod(dir.file("digest.txt").c_str(), 0644);
    const std::string mods = "/usr/lib/apache2/modules/";
    std::string user_lines;
    if (::geteuid() == 0)
      user_lines = "User nobody\nGroup nogroup\n";
    std::vector<std::uint16_t> ports(1);
    server = net_test::start_on_ports(ports, [&](const std::vector<std::uint16_t>& p) {
      dir.write("httpd.conf",
                "ServerRoot " + d + "\n" + "ServerName 127.0.0.1\n" + "Listen 127.0.0.1:" + std::to_string(p[0]) + "\n" +
                  "PidFile " + d + "/httpd.pid\n" + "ErrorLog " + d + "/error.log\n" + "LogLevel warn\n" +
                  "LoadModule mpm_event_module " + mods + "mod_mpm_event.so\n" +
                  "LoadModule authn_core_module " + mods + "mod_authn_core.so\n" +
                  "LoadModule authn_file_module " + mods + "mod_authn_file.so\n" +
                  "LoadModule authz_core_module " + mods + "mod_authz_core.so\n" +
                  "LoadModule authz_user_module " + mods + "mod_authz_user.so\n" +
                  "LoadModule auth_digest_module " + mods + "mod_auth_digest.so\n" + user_lines +
                  "LogFormat \"%{remote}p %r %>s\" conn\n" + "CustomLog " + d + "/access.log conn\n" +
                  "KeepAlive " + (keep_alive ? "On" : "Off") + "\n" + "DocumentRoot " + d + "/www\n" +
                  "Mutex file:" + d + " default\n" + "DefaultRuntimeDir " + d + "\n" +
                  "<Directory " + d + "/www>\n  Require all granted\n</Directory>\n" + "<Location /secret>\n" +
                  "  AuthType Digest\n  AuthName \"tavrel test\"\n  AuthDigestProvider file\n" + "  AuthUserFile " + d +
                  "/digest.txt\n  Require valid-user\n</Location>\n");
      return std::make_unique<net_test::process>(
        std::vector<std::string>{"/usr/sbin/apache2", "-X", "-f", dir.file("httpd.conf")}, dir.file("stdout.log"));
    });
    port = ports[0];
    if (!server)
      throw std::runtime_error("apache did not start: " + dir.read("stdout.log") + dir.read("error.log"));
  }

  std::vector<std::string> access_ports()
  {
    server->stop(); // flushes the log
    std::vector<std::string> ports;
    std::istringstream in(dir.read("access.log"));
    std::string line;
    while (std::getline(in, line))
      ports.push_back(line.substr(0, line.find(' ')));
    return ports;
  }
};

std::unique_ptr<http::http_simple_client> client_for(std::uint16_t port, boost::optional<http::login> user = boost::none)
{
  auto c = std::make_unique<http::http_simple_client>();
  c->set_server("127.0.0.1", std::to_string(port), std::move(user), ssl_support_t::disabled);
  return c;
}

} // namespace

TEST(net_apache, digest)
{
  apache server(true);
  {
    auto c = client_for(server.port, http::login("alice", "secret"));
    const http::http_response_info* info = nullptr;
    ASSERT_TRUE(c->invoke_get("/secret/data.txt", timeout, "", &info));
    EXPECT_EQ(200, info->m_response_code);
    EXPECT_EQ("digest protected\n", info->m_body);
    // The session goes on with the next nonce count.
    ASSERT_TRUE(c->invoke_get("/secret/data.txt", timeout, "", &info));
    EXPECT_EQ(200, info->m_response_code);
  }
  {
    auto c = client_for(server.port, http::login("alice", "wrong"));
    EXPECT_FALSE(c->invoke_get("/secret/data.txt", timeout));
  }
  {
    auto c = client_for(server.port);
    EXPECT_FALSE(c->invoke_get("/secret/data.txt", timeout));
    const http::http_response_info* info = nullptr;
    ASSERT_TRUE(c->invoke_get("/hello.txt", timeout, "", &info));
    EXPECT_EQ("hello from apache\n", info->m_body);
  }
}

TEST(net_apache, keep_alive_and_close)
{
  for (const bool keep_alive : {true, false})
  {
    SCOPED_TRACE(keep_alive);
    apache server(keep_alive);
    auto c = client_for(server.port);
    const http::http_response_info* info = nullptr;
    ASSERT_TRUE(c->invoke_get("/hello.txt", timeout, "", &info));
    EXPECT_EQ("hello from apache\n", info->m_body);
    EXPECT_EQ(keep_alive, c->is_connected());
    if (!keep_alive)
    {
      EXPECT_EQ("close", info->m_header_info.m_connection);
    }
    ASSERT_TRUE(c->invoke_get("/hello.txt", timeout, "", &info));
    EXPECT_EQ(200, info->m_response_code);
    const auto ports = server.access_ports();
    ASSERT_EQ(2u, ports.size());
    EXPECT_EQ(keep_alive, ports[0] == ports[1]) << "client ports " << ports[0] << " " << ports[1];
  }
}

} // namespace apache_cases
