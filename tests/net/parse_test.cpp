#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <boost/asio/ip/tcp.hpp>

#include "net/error.h"
#include "net/parse.h"
#include "net/socks.h"

using net::error;

TEST(net_parse, network_address)
{
  const struct
  {
    const char* text;
    const char* str; // empty: failure expected with code
    error code;
  } cases[] = {
    {"127.0.0.1:80", "127.0.0.1:80", {}},
    {"127.0.0.1", "127.0.0.1:5000", {}},
    {"127.0.0.1:", "127.0.0.1:5000", {}},
    {"[::1]:80", "[::1]:80", {}},
    {"::1", "[::1]:5000", {}},
    {"[::1]", "[::1]:5000", {}},
    {"example.com:80", "", error::unsupported_address},
    {"example.com:80x", "", error::invalid_port},
    {"127.0.0.1:65536", "", error::invalid_port},
    {"127.0.0.1:+80", "", error::invalid_port},
    {":80", "", error::invalid_host},
    {"abcdefghijklmnop.onion:99", "abcdefghijklmnop.onion:99", {}},
    {"abcdefghijklmnop.onion", "abcdefghijklmnop.onion:5000", {}},
    {"bad.onion", "", error::invalid_tor_address},
  };
  for (const auto& c : cases)
  {
    const auto r = net::get_network_address(c.text, 5000);
    if (*c.str)
    {
      ASSERT_TRUE(r) << c.text << ": " << r.error().message();
      EXPECT_EQ(c.str, r->str()) << c.text;
    }
    else
      EXPECT_TRUE(r.matches(c.code)) << c.text << ": " << r.error().message();
  }
}

TEST(net_parse, tcp_endpoint_and_subnet)
{
  EXPECT_TRUE(net::get_tcp_endpoint("127.0.0.1").matches(error::invalid_port));
  EXPECT_TRUE(net::get_tcp_endpoint("127.0.0.1:0").matches(error::invalid_port));
  EXPECT_TRUE(net::get_tcp_endpoint("abcdefghijklmnop.onion:80").matches(error::unsupported_address));
  EXPECT_TRUE(net::get_tcp_endpoint("abcdefghijklmnoX9.onion:80").matches(error::invalid_tor_address));
  const auto e = net::get_tcp_endpoint("[::1]:1080");
  ASSERT_TRUE(e);
  EXPECT_EQ(boost::asio::ip::make_address("::1"), e->address());
  EXPECT_EQ(1080, e->port());

  const auto s = net::get_ipv4_subnet_address("10.0.0.0/8");
  ASSERT_TRUE(s);
  EXPECT_EQ("10.0.0.0/8", s->str());
  for (const char* bad : {"10.0.0.0/33", "10.0.0.0/", "10.0.0.0/-1", "10.0.0.0", "x/99", "10.0.0.0/99999999999"})
    EXPECT_TRUE(net::get_ipv4_subnet_address(bad).matches(error::invalid_netmask)) << bad;
  EXPECT_TRUE(net::get_ipv4_subnet_address("x/8").matches(error::invalid_host));
  const auto implicit = net::get_ipv4_subnet_address("10.0.0.0", true);
  ASSERT_TRUE(implicit);
  EXPECT_EQ(32, implicit->mask());
}

TEST(net_parse, userinfo)
{
  auto u = net::user_and_pass::get("a%3Ab");
  ASSERT_TRUE(u);
  EXPECT_EQ("a:b", u->user);
  EXPECT_EQ("", u->pass);
  EXPECT_FALSE(net::user_and_pass::get("a%2"));
  EXPECT_FALSE(net::user_and_pass::get("a%zz"));
  EXPECT_FALSE(net::user_and_pass::get("a:b%z1"));
  u = net::user_and_pass::get("u:p:q%41");
  ASSERT_TRUE(u);
  EXPECT_EQ("p:qA", u->pass);
  EXPECT_EQ("%41", net::user_and_pass::get("%2541")->user);
}

TEST(net_parse, socks_endpoint)
{
  using net::socks::version;
  auto e = net::socks::endpoint::get("socks5://u@[::1]:1080/x");
  ASSERT_TRUE(e);
  EXPECT_EQ(version::socks5, e->ver);
  EXPECT_EQ("u", e->userinfo.user);
  EXPECT_EQ("", e->userinfo.pass);
  EXPECT_EQ(1080, e->address.port());
  e = net::socks::endpoint::get("socks5://:pw@127.0.0.1:1080");
  ASSERT_TRUE(e);
  EXPECT_EQ("pw", e->userinfo.pass);
  for (const char* plain : {"127.0.0.1:9050", "://127.0.0.1:9050", "socks://127.0.0.1:9050", "socks4a://127.0.0.1:9050"})
  {
    e = net::socks::endpoint::get(plain);
    ASSERT_TRUE(e) << plain;
    EXPECT_EQ(version::socks4a, e->ver);
  }
  EXPECT_EQ(version::socks4, net::socks::endpoint::get("socks4://127.0.0.1:1")->ver);
  EXPECT_TRUE(net::socks::endpoint::get("socks4://u@[::1]:1080").matches(error::unexpected_userinfo));
  EXPECT_TRUE(net::socks::endpoint::get("SOCKS5://127.0.0.1:1080").matches(error::invalid_scheme));
  EXPECT_TRUE(net::socks::endpoint::get("socks6://127.0.0.1:1080").matches(error::invalid_scheme));
  EXPECT_TRUE(net::socks::endpoint::get("socks6://127.0.0.1").matches(error::invalid_port));
  EXPECT_TRUE(net::socks::endpoint::get("socks5://u%zz@[::1]:1080").matches(error::invalid_encoding));
  EXPECT_TRUE(net::socks::endpoint::get("socks5://localhost:1080").matches(error::unsupported_address));
}
