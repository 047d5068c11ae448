#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "orvik/net/http_client.h"
#include "orvik/net/net_parse_helpers.h"

using namespace orvik::net_utils;

namespace {

struct url_case
{
  const char* url;
  bool ok;
  const char* schema;
  const char* host;
  std::uint64_t port;
  const char* uri;
};

// Rows marked agree are also checked against Python's urllib.parse.urlsplit.
const url_case url_cases[] = {
  {"http://127.0.0.1:18081/json_rpc", true, "http", "127.0.0.1", 18081, "/json_rpc"},
  {"127.0.0.1:18081", true, "", "127.0.0.1", 18081, ""},
  {"localhost", true, "", "localhost", 0, ""},
  {"http://[::1]:18081/x", true, "http", "::1", 18081, "/x"},
  {"[::1]", true, "", "::1", 0, ""},
  {"http://127.0.0.1:65535", true, "http", "127.0.0.1", 65535, ""},
  {"http://127.0.0.1:0080", true, "http", "127.0.0.1", 80, ""},
  {"http://127.0.0.1:65536", false, "", "", 0, ""},
  {"http://127.0.0.1:99999999999999999999999", false, "", "", 0, ""},
  {"[::1]:65536", true, "", "[", 0, "::1]:65536"},
  {"127.0.0.1:abc", true, "", "127.0.0.1", 0, ":abc"},
  {"https://node.example:443/a?b=c#d", true, "https", "node.example", 443, "/a?b=c#d"},
  // user information is refused instead of becoming the host
  {"http://user:pass@127.0.0.1:18081/", false, "", "", 0, ""},
  {"user@[::1]:80", false, "", "", 0, ""},
};

} // namespace

TEST(net_url, table)
{
  for (const auto& c : url_cases)
  {
    http::url_content u{};
    SCOPED_TRACE(c.url);
    ASSERT_EQ(c.ok, parse_url(c.url, u));
    if (!c.ok)
      continue;
    EXPECT_EQ(c.schema, u.schema);
    EXPECT_EQ(c.host, u.host);
    EXPECT_EQ(c.port, u.port);
    EXPECT_EQ(c.uri, u.uri);
  }
}

TEST(net_url, agrees_with_urllib)
{
  const char* urls[] = {"http://127.0.0.1:18081/json_rpc", "http://[::1]:18081/x",
                        "https://node.example:443/a?b=c#d", "http://h:0080/p"};
  std::string cmd = std::string(TAVREL_PYTHON) + " -c \"import sys,urllib.parse as u\n"
                    "for a in sys.argv[1:]:\n s=u.urlsplit(a); print(s.scheme, s.hostname, s.port, s.path)\"";
  for (const char* url : urls)
    cmd += std::string(" '") + url + "'";
  FILE* p = popen(cmd.c_str(), "r");
  ASSERT_NE(nullptr, p);
  char line[512];
  for (const char* url : urls)
  {
    ASSERT_NE(nullptr, fgets(line, sizeof(line), p));
    std::istringstream in(line);
    std::string scheme, host, path;
    std::uint64_t port = 0;
    in >> scheme >> host >> port >> path;
    http::url_content u{};
    ASSERT_TRUE(parse_url(url, u));
    EXPECT_EQ(scheme, u.schema) << url;
    EXPECT_EQ(host, u.host) << url;
    EXPECT_EQ(port, u.port) << url;
    EXPECT_EQ(path, u.uri_parts.path) << url;
  }
  pclose(p);
}

TEST(net_url, query_split)
{
  using params = std::vector<std::pair<std::string, std::string>>;
  const std::pair<const char*, params> cases[] = {
    {"a=1&b=2", {{"a", "1"}, {"b", "2"}}},
    {"a=b=c", {{"a", "b=c"}}},
    {"a&b=c", {{"a&b", "c"}}},
    {"x", {{"x", ""}}},
    {"x=", {{"x", ""}}},
    {"=v", {}},
    {"=v&y=1", {{"", "v"}, {"y", "1"}}},
    {"a=1&", {{"a", "1"}}},
    {"a=1&&b=2", {{"a", "1"}, {"&b", "2"}}},
  };
  for (const auto& c : cases)
  {
    http::uri_content parts{};
    ASSERT_TRUE(parse_uri(std::string("/p?") + c.first, parts));
    EXPECT_EQ(c.first, parts.query);
    EXPECT_EQ(c.second, params(parts.query_params.begin(), parts.query_params.end())) << c.first;
  }
  http::uri_content a{};
  parse_uri("/p?q=1#f#g", a);
  EXPECT_EQ("/p", a.path);
  EXPECT_EQ("q=1", a.query);
  EXPECT_EQ("f#g", a.fragment);
  http::uri_content b{};
  parse_uri("/p#f?x", b);
  EXPECT_EQ("/p", b.path);
  EXPECT_EQ("", b.query);
  EXPECT_EQ("f?x", b.fragment);
}

TEST(net_url, percent_encoding)
{
  EXPECT_EQ("a%20b/c", conver_to_url_format("a b/c"));
  EXPECT_EQ("100%25", conver_to_url_format("100%"));
  EXPECT_EQ("%2B", conver_to_url_format("+"));
  EXPECT_EQ("%7E", conver_to_url_format("~"));
  EXPECT_EQ("%C3%A9", conver_to_url_format("\xC3\xA9"));
  EXPECT_EQ("", conver_to_url_format(""));
  EXPECT_EQ("'()*-./=?_azAZ09", conver_to_url_format("'()*-./=?_azAZ09"));
  EXPECT_EQ("%61%62", convert_to_url_format_force_all("ab"));
  EXPECT_EQ("a b", convert_from_url_format("a%20b"));
  EXPECT_EQ("~", convert_from_url_format("%7e"));
  EXPECT_EQ("a+b", convert_from_url_format("a+b"));
  EXPECT_EQ("%zz", convert_from_url_format("%zz"));
  EXPECT_EQ("%4", convert_from_url_format("%4"));
  EXPECT_EQ("%%41", convert_from_url_format("%%41"));
  // Every byte survives a round trip.
  std::string all;
  for (int i = 0; i < 256; ++i)
    all += static_cast<char>(i);
  EXPECT_EQ(all, convert_from_url_format(conver_to_url_format(all)));
}

namespace {

// Records what set_server(host, port, ...) receives.
class recording_client final : public http::abstract_http_client
{
public:
  using http::abstract_http_client::set_server;
  std::string host, port;
  ssl_support_t support = ssl_support_t::autodetect;
  void set_server(std::string h, std::string p, boost::optional<http::login>, ssl_options_t ssl) override
  {
    host = h;
    port = p;
    support = ssl.support;
  }
  void set_auto_connect(bool) override {}
  bool connect(std::chrono::milliseconds) override { return false; }
  bool disconnect() override { return true; }
  bool is_connected(bool*) override { return false; }
  bool invoke(boost::string_ref, boost::string_ref, boost::string_ref, std::chrono::milliseconds,
              const http::http_response_info**, const http::fields_list&) override { return false; }
  bool invoke_get(boost::string_ref, std::chrono::milliseconds, const std::string&, const http::http_response_info**,
                  const http::fields_list&) override { return false; }
  bool invoke_post(boost::string_ref, const std::string&, std::chrono::milliseconds, const http::http_response_info**,
                   const http::fields_list&) override { return false; }
  std::uint64_t get_bytes_sent() const override { return 0; }
  std::uint64_t get_bytes_received() const override { return 0; }
};

} // namespace

TEST(net_url, set_server_ports_and_tls)
{
  const struct
  {
    const char* address;
    const char* host;
    const char* port;
    ssl_support_t support;
  } cases[] = {
    {"127.0.0.1:18081", "127.0.0.1", "18081", ssl_support_t::autodetect},
    {"localhost", "localhost", "0", ssl_support_t::autodetect},
    {"http://localhost", "localhost", "80", ssl_support_t::autodetect},
    {"https://localhost", "localhost", "443", ssl_support_t::enabled},
    // the scheme is case-insensitive, for the default port as for TLS
    {"HTTPS://localhost", "localhost", "443", ssl_support_t::enabled},
    {"Https://localhost", "localhost", "443", ssl_support_t::enabled},
    {"HTTP://localhost", "localhost", "80", ssl_support_t::autodetect},
    {"hTtP://localhost:8080", "localhost", "8080", ssl_support_t::autodetect},
    {"ftp://localhost", "localhost", "0", ssl_support_t::autodetect},
  };
  for (const auto& c : cases)
  {
    recording_client client;
    ASSERT_TRUE(client.set_server(c.address, boost::none, ssl_support_t::autodetect)) << c.address;
    EXPECT_EQ(c.host, client.host) << c.address;
    EXPECT_EQ(c.port, client.port) << c.address;
    EXPECT_EQ(c.support, client.support) << c.address;
  }
  recording_client client;
  EXPECT_FALSE(client.set_server("http://127.0.0.1:65536", boost::none, ssl_support_t::autodetect));
  EXPECT_TRUE(client.port.empty());
  // https with TLS switched off is never spoken in the clear
  ASSERT_TRUE(client.set_server("https://127.0.0.1:1", boost::none, ssl_support_t::disabled));
  EXPECT_EQ(ssl_support_t::enabled, client.support);
  EXPECT_FALSE(client.set_proxy("socks5://127.0.0.1:1080"));
}
