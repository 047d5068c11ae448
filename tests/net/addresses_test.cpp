#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <cstdio>
#include <set>
#include <sstream>

#include <boost/asio/ip/address_v6.hpp>

#include "net/error.h"
#include "net/i2p_address.h"
#include "net/tor_address.h"
#include "orvik/net/network_address.h"

using namespace orvik::net_utils;

namespace {

std::uint32_t v4(const char* text)
{
  in_addr a{};
  inet_pton(AF_INET, text, &a);
  return a.s_addr;
}

ipv6_network_address v6(const char* text, std::uint16_t port)
{
  return ipv6_network_address(boost::asio::ip::make_address_v6(text), port);
}

const std::string onion16 = "abcdefghijklmnop.onion";
const std::string onion56 = std::string(56, 'a') + ".onion";
const std::string b32 = std::string(52, 'a') + ".b32.i2p";

} // namespace

TEST(net_address, ipv4_classes_agree_with_python)
{
  const char* hosts[] = {"127.255.0.1", "10.255.255.255", "192.168.0.0", "172.16.0.1", "172.31.255.255",
                         "172.15.255.255", "172.32.0.0", "192.169.0.1", "8.8.8.8"};
  // Python's ipaddress: loopback and the three RFC 1918 blocks.
  std::string cmd = std::string(TAVREL_PYTHON) +
                    " -c \"import sys,ipaddress as i\n"
                    "for a in sys.argv[1:]:\n x=i.ip_address(a); print(int(x.is_loopback), int(any(x in i.ip_network(n) "
                    "for n in ('10.0.0.0/8','172.16.0.0/12','192.168.0.0/16'))))\"";
  for (const char* h : hosts)
    cmd += std::string(" ") + h;
  FILE* p = popen(cmd.c_str(), "r");
  ASSERT_NE(nullptr, p);
  for (const char* h : hosts)
  {
    int loop = -1, local = -1;
    ASSERT_EQ(2, fscanf(p, "%d %d", &loop, &local));
    const ipv4_network_address a(v4(h), 0);
    EXPECT_EQ(bool(loop), a.is_loopback()) << h;
    EXPECT_EQ(bool(local), a.is_local()) << h;
  }
  pclose(p);
}

TEST(net_address, ipv6_and_text)
{
  EXPECT_TRUE(v6("::1", 0).is_loopback());
  EXPECT_FALSE(v6("::2", 0).is_loopback());
  EXPECT_TRUE(v6("fe80::1", 0).is_local());
  EXPECT_TRUE(v6("febf::1", 0).is_local());
  EXPECT_FALSE(v6("fec0::1", 0).is_local());
  EXPECT_FALSE(v6("fe00::1", 0).is_local());
  EXPECT_EQ("1.2.3.4:0", ipv4_network_address(v4("1.2.3.4"), 0).str());
  EXPECT_EQ("192.168.1.5:80", ipv4_network_address(v4("192.168.1.5"), 80).str());
  EXPECT_EQ("[::]:65535", v6("::", 65535).str());
  EXPECT_EQ("[::1]:80", v6("::1", 80).str());
}

TEST(net_address, network_address_order_and_hosts)
{
  const network_address a(ipv4_network_address(v4("1.2.3.4"), 80));
  const network_address b(ipv4_network_address(v4("1.2.3.4"), 81));
  const network_address mapped(v6("::ffff:1.2.3.4", 443));
  const network_address lo6(v6("::1", 0));
  const network_address lo4(ipv4_network_address(v4("127.0.0.1"), 0));
  EXPECT_FALSE(a.equal(b));
  EXPECT_TRUE(a.is_same_host(b));
  EXPECT_TRUE(a.is_same_host(mapped));
  EXPECT_TRUE(mapped.is_same_host(a));
  EXPECT_FALSE(lo6.is_same_host(lo4));
  EXPECT_FALSE(a.equal(mapped));

  const network_address empty1, empty2;
  EXPECT_TRUE(empty1.equal(empty2));
  EXPECT_TRUE(empty1.is_same_host(empty2));
  EXPECT_FALSE(empty1.less(empty2));
  EXPECT_EQ("<none>", empty1.str());

  const network_address tor(*net::tor_address::make(onion16, 1));
  const network_address i2p(*net::i2p_address::make(b32));
  std::set<network_address> ordered{tor, i2p, mapped, a, empty1, lo4};
  std::vector<std::uint8_t> ids;
  for (const auto& x : ordered)
    ids.push_back(x.get_type_id());
  EXPECT_EQ((std::vector<std::uint8_t>{0, 1, 1, 2, 3, 4}), ids);
  EXPECT_EQ(zone::tor, tor.get_zone());
  EXPECT_EQ(zone::i2p, i2p.get_zone());
  EXPECT_EQ(1, i2p.port());
  EXPECT_THROW(tor.as<ipv4_network_address>(), std::bad_cast);
}

TEST(net_address, subnet)
{
  const ipv4_network_subnet s(v4("192.168.77.9"), 20);
  EXPECT_EQ("192.168.64.0/20", s.str());
  EXPECT_TRUE(s.matches(ipv4_network_address(v4("192.168.79.255"), 0)));
  EXPECT_FALSE(s.matches(ipv4_network_address(v4("192.168.80.0"), 0)));
  const ipv4_network_subnet all(v4("192.168.77.9"), 0);
  EXPECT_EQ("0.0.0.0/0", all.str());
  EXPECT_TRUE(all.matches(ipv4_network_address(v4("8.8.8.8"), 0)));
  const ipv4_network_subnet one(v4("192.168.77.9"), 32);
  EXPECT_TRUE(one.matches(ipv4_network_address(v4("192.168.77.9"), 5)));
  EXPECT_FALSE(one.matches(ipv4_network_address(v4("192.168.77.8"), 5)));
  EXPECT_EQ("10.0.0.0/8", ipv4_network_subnet(v4("10.1.2.3"), 8).str());
}

TEST(net_address, zones_errors_and_context)
{
  EXPECT_STREQ("public", zone_to_string(zone::public_));
  EXPECT_STREQ("invalid", zone_to_string(static_cast<zone>(9)));
  EXPECT_EQ(zone::tor, zone_from_string("tor"));
  EXPECT_EQ(zone::invalid, zone_from_string("Public"));
  EXPECT_EQ("Unknown net::error", net::error_category().message(13));
  EXPECT_EQ("Unknown net::error", net::error_category().message(0));
  EXPECT_EQ("Invalid port value (expected 0-65535)", std::error_code(net::error::invalid_port).message());
  EXPECT_TRUE(std::error_code(net::error::invalid_port) == std::errc::result_out_of_range);
  EXPECT_FALSE(std::error_code(net::error::invalid_host) == std::errc::result_out_of_range);

  connection_context_base ctx;
  ctx.m_is_income = true;
  EXPECT_EQ("<none> INC", print_connection_context_short(ctx));
  ctx.m_is_income = false;
  ctx.m_remote_address = ipv4_network_address(v4("10.0.0.7"), 80);
  EXPECT_EQ("10.0.0.7:80 OUT", print_connection_context_short(ctx));
  EXPECT_EQ("10.0.0.7:80 00000000-0000-0000-0000-000000000000 OUT", print_connection_context(ctx));
}

TEST(net_address, tor)
{
  auto t = net::tor_address::make(onion16, 18089);
  ASSERT_TRUE(t);
  EXPECT_EQ(18089, t->port());
  EXPECT_EQ(onion16 + ":18089", t->str());
  t = net::tor_address::make(onion16 + ":0", 18089);
  ASSERT_TRUE(t);
  EXPECT_EQ(onion16, t->str());
  t = net::tor_address::make("ABCDEFGHIJKLMNOP.ONION:", 7);
  ASSERT_TRUE(t);
  EXPECT_STREQ(onion16.c_str(), t->host_str());
  EXPECT_EQ(7, t->port());
  EXPECT_EQ(80, net::tor_address::make(onion56 + ":00080")->port());

  const struct
  {
    std::string text;
    net::error code;
  } bad[] = {
    {std::string(17, 'a') + ".onion", net::error::invalid_tor_address},
    {std::string(55, 'a') + ".onion", net::error::invalid_tor_address},
    {"abcdefghijklmno1.onion", net::error::invalid_tor_address},
    {"abcdefghijklmno8.onion", net::error::invalid_tor_address},
    {"abcdefghijklmno=.onion", net::error::invalid_tor_address},
    {"abcdefghijklmno-.onion", net::error::invalid_tor_address},
    {"abcdefghijklmnop.onio", net::error::expected_top_level_domain},
    {onion16 + ":65536", net::error::invalid_port},
    {onion16 + ":-1", net::error::invalid_port},
    {onion16 + ": 80", net::error::invalid_port},
    {onion16 + ":8a", net::error::invalid_port},
  };
  for (const auto& b : bad)
    EXPECT_TRUE(net::tor_address::make(b.text).matches(b.code)) << b.text;

  const auto x = *net::tor_address::make(onion16 + ":1");
  const auto y = *net::tor_address::make(onion16 + ":2");
  EXPECT_TRUE(x.is_same_host(y));
  EXPECT_FALSE(x.equal(y));
  EXPECT_TRUE(x.less(y));
  EXPECT_EQ("<unknown tor host>", net::tor_address().str());
  EXPECT_TRUE(net::tor_address().is_unknown());
}

TEST(net_address, i2p)
{
  auto a = net::i2p_address::make(b32 + ":whatever");
  ASSERT_TRUE(a);
  EXPECT_EQ(b32, a->str());
  EXPECT_EQ(1, a->port());
  EXPECT_TRUE(net::i2p_address::make(std::string(51, 'a') + ".b32.i2p").matches(net::error::invalid_i2p_address));
  EXPECT_TRUE(net::i2p_address::make(std::string(53, 'a') + ".b32.i2p").matches(net::error::invalid_i2p_address));
  EXPECT_TRUE(net::i2p_address::make(std::string(52, 'a') + ".i2p").matches(net::error::expected_top_level_domain));
}

#include "orvik/storages/portable_storage.h"

TEST(net_address, key_value_form)
{
  orvik::serialization::portable_storage ps;
  const auto tor = *net::tor_address::make("ABCDEFGHIJKLMNOP.onion:9050");
  ASSERT_TRUE(tor.store(ps, nullptr));
  std::string host;
  std::uint16_t port = 0;
  ASSERT_TRUE(ps.get_value("host", host, nullptr));
  ASSERT_TRUE(ps.get_value("port", port, nullptr));
  EXPECT_EQ("abcdefghijklmnop.onion", host);
  EXPECT_EQ(9050, port);
  net::tor_address back;
  ASSERT_TRUE(back._load(ps, nullptr));
  EXPECT_TRUE(back.equal(tor));

  orvik::serialization::portable_storage bad;
  bad.set_value("host", std::string("not-an-onion.onion"), nullptr);
  bad.set_value("port", std::uint16_t(5), nullptr);
  EXPECT_FALSE(back._load(bad, nullptr));
  EXPECT_TRUE(back.is_unknown());
  EXPECT_EQ(0, back.port());

  orvik::serialization::portable_storage unknown;
  unknown.set_value("host", std::string("<unknown tor host>"), nullptr);
  EXPECT_TRUE(back._load(unknown, nullptr));
  EXPECT_TRUE(back.is_unknown());

  orvik::serialization::portable_storage i2p_ps;
  const auto i2p = *net::i2p_address::make(b32);
  ASSERT_TRUE(i2p.store(i2p_ps, nullptr));
  ASSERT_TRUE(i2p_ps.get_value("port", port, nullptr));
  EXPECT_EQ(1, port);
  net::i2p_address i2p_back;
  ASSERT_TRUE(i2p_back._load(i2p_ps, nullptr));
  EXPECT_TRUE(i2p_back.equal(i2p));
  orvik::serialization::portable_storage empty;
  EXPECT_FALSE(i2p_back._load(empty, nullptr));
  EXPECT_TRUE(i2p_back.is_unknown());
}
