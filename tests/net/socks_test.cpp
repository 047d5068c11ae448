#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <string>
#include <vector>

#include <boost/asio/error.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/address_v6.hpp>

#include "net/i2p_address.h"
#include "net/socks.h"
#include "net/tor_address.h"

using net::socks::version;

namespace {

struct probe final : net::socks::client
{
  using client::client;
  void done(boost::system::error_code, std::shared_ptr<client>) override {}

  std::vector<std::uint8_t> part(int i) const
  {
    std::size_t offset = 0;
    for (int k = 0; k < i; ++k)
      offset += part_length(k);
    return std::vector<std::uint8_t>(buffer() + offset, buffer() + offset + part_length(i));
  }
};

std::vector<std::uint8_t> hex(const std::string& text)
{
  std::vector<std::uint8_t> out;
  for (std::size_t i = 0; i + 1 < text.size(); i += 3)
    out.push_back(static_cast<std::uint8_t>(std::stoul(text.substr(i, 2), nullptr, 16)));
  return out;
}

std::uint32_t v4_socks(const char* text)
{
  in_addr a{};
  inet_pton(AF_INET, text, &a);
  return a.s_addr;
}

struct fixture : ::testing::Test
{
  boost::asio::io_context io;
  std::shared_ptr<probe> make(version v)
  {
    return std::make_shared<probe>(boost::asio::ip::tcp::socket(io), v);
  }
};

TEST_F(fixture, socks4_and_4a_requests)
{
  auto c = make(version::socks4);
  ASSERT_TRUE(c->set_connect_command(orvik::net_utils::ipv4_network_address(v4_socks("127.0.0.1"), 80)));
  EXPECT_EQ(hex("04 01 00 50 7F 00 00 01 00 "), c->part(0));
  EXPECT_FALSE(c->set_connect_command("abc", 443));
  EXPECT_FALSE(c->set_connect_command(
    orvik::net_utils::ipv6_network_address(boost::asio::ip::make_address_v6("::1"), 80)));
  EXPECT_EQ(9, c->part_length(0)) << "a refused dialect leaves the request";

  c = make(version::socks4a);
  ASSERT_TRUE(c->set_connect_command("abc", 443));
  EXPECT_EQ(hex("04 01 01 BB 00 00 00 01 00 61 62 63 00 "), c->part(0));
  const net::user_and_pass creds{"u", ""};
  EXPECT_FALSE(c->set_connect_command("abc", 443, &creds));
  EXPECT_FALSE(c->set_resolve_command("abc"));
  EXPECT_FALSE(c->set_connect_command(std::string(1015, 'a'), 1));
  EXPECT_EQ(0, c->part_length(0)) << "a refused size clears the request";
  EXPECT_FALSE(net::socks::client::send(c));

  c = make(version::socks4a_resolve);
  ASSERT_TRUE(c->set_resolve_command("abc"));
  EXPECT_EQ(hex("04 F0 00 00 00 00 00 01 00 61 62 63 00 "), c->part(0));
}

TEST_F(fixture, socks5_requests)
{
  auto c = make(version::socks5);
  ASSERT_TRUE(c->set_connect_command(orvik::net_utils::ipv4_network_address(v4_socks("127.0.0.1"), 80)));
  EXPECT_EQ(hex("05 01 00 "), c->part(0));
  EXPECT_EQ(0, c->part_length(1));
  EXPECT_EQ(hex("05 01 00 01 7F 00 00 01 00 50 "), c->part(2));

  const net::user_and_pass creds{"u", ""};
  ASSERT_TRUE(c->set_connect_command("abc", 443, &creds));
  EXPECT_EQ(hex("05 02 00 02 "), c->part(0));
  EXPECT_EQ(hex("01 01 75 00 "), c->part(1));
  EXPECT_EQ(hex("05 01 00 03 03 61 62 63 01 BB "), c->part(2));

  ASSERT_TRUE(c->set_connect_command(orvik::net_utils::ipv6_network_address(boost::asio::ip::make_address_v6("::1"), 80)));
  EXPECT_EQ(hex("05 01 00 04 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 01 00 50 "), c->part(2));

  EXPECT_FALSE(c->set_connect_command(std::string(256, 'a'), 1));
  EXPECT_EQ(0, c->part_length(0) + c->part_length(1) + c->part_length(2));
  const net::user_and_pass long_user{std::string(256, 'u'), ""};
  EXPECT_FALSE(c->set_connect_command("abc", 1, &long_user));

  const auto tor = *net::tor_address::make("abcdefghijklmnop.onion:18081");
  ASSERT_TRUE(c->set_connect_command(tor));
  EXPECT_EQ(7u + 22, c->part_length(2));
  EXPECT_FALSE(c->set_connect_command(net::tor_address()));
  EXPECT_FALSE(c->set_connect_command(net::i2p_address()));
}

// The proxy's replies as SOCKS 4 and RFC 1928/1929 lay them out, read from memory: the
// result, and the final reply's length at the start of the buffer.
TEST_F(fixture, replies_read_from_memory)
{
  using net::socks::error;
  const boost::system::error_code ok{};
  const boost::system::error_code eof = boost::asio::error::eof;
  const net::user_and_pass creds{"u", "p"};
  struct reply_case
  {
    const char* name;
    version ver;
    bool with_creds;
    const char* replies;
    boost::system::error_code result;
    int reply_length;
  };
  const std::vector<reply_case> cases = {
    {"v4 granted", version::socks4, false, "00 5A 00 50 7F 00 00 01 ", ok, 8},
    {"v4 rejected", version::socks4, false, "00 5B 00 00 00 00 00 00 ", error::request_rejected, 8},
    {"v4 no identd", version::socks4, false, "00 5C 00 00 00 00 00 00 ", error::identd_unreachable, 8},
    {"v4 reply version", version::socks4, false, "04 5A 00 50 7F 00 00 01 ", error::unexpected_reply_version, 8},
    {"v4 cut", version::socks4, false, "00 5A 00 ", eof, 3},
    {"v4 nothing", version::socks4, false, "", eof, 0},
    {"v5 no method", version::socks5, false, "05 00 ", eof, 0},
    {"v5 ipv4", version::socks5, false, "05 00 05 00 00 01 7F 00 00 01 00 50 ", ok, 10},
    {"v5 ipv6", version::socks5, false, "05 00 05 00 00 04 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 01 00 50 ", ok,
     22},
    {"v5 name", version::socks5, false, "05 00 05 00 00 03 03 61 62 63 01 BB ", ok, 10},
    {"v5 empty name", version::socks5, false, "05 00 05 00 00 03 00 01 BB ", ok, 7},
    {"v5 name cut", version::socks5, false, "05 00 05 00 00 03 03 61 ", eof, 4},
    {"v5 refused", version::socks5, false, "05 00 05 05 00 01 00 00 00 00 00 00 ", error::connection_refused, 0},
    {"v5 address type", version::socks5, false, "05 00 05 00 00 02 ", error::unexpected_reply_version, 0},
    {"v5 reply version", version::socks5, false, "05 00 04 00 00 01 ", error::unexpected_reply_version, 0},
    {"v5 method version", version::socks5, false, "04 00 ", error::unexpected_reply_version, 0},
    {"v5 no acceptable method", version::socks5, false, "05 FF ", error::authentication_failure, 0},
    {"v5 login asked, none offered", version::socks5, false, "05 02 ", error::authentication_failure, 0},
    {"v5 login", version::socks5, true, "05 02 01 00 05 00 00 01 7F 00 00 01 00 50 ", ok, 10},
    {"v5 login not needed", version::socks5, true, "05 00 05 00 00 01 7F 00 00 01 00 50 ", ok, 10},
    {"v5 login refused", version::socks5, true, "05 02 01 01 ", error::authentication_failure, 0},
    {"v5 login reply version", version::socks5, true, "05 02 05 00 ", error::unexpected_reply_version, 0},
  };
  for (const reply_case& t : cases)
  {
    SCOPED_TRACE(t.name);
    auto c = make(t.ver);
    ASSERT_TRUE(c->set_connect_command(orvik::net_utils::ipv4_network_address(v4_socks("127.0.0.1"), 80),
                                       t.with_creds ? &creds : nullptr));
    const std::vector<std::uint8_t> replies = hex(t.replies);
    EXPECT_EQ(t.result, c->exchange_with(replies.data(), replies.size()));
    if (t.result == ok)
    {
      EXPECT_EQ(t.reply_length, c->part_length(0));
      const std::vector<std::uint8_t> tail(replies.end() - t.reply_length, replies.end());
      EXPECT_EQ(tail, std::vector<std::uint8_t>(c->buffer(), c->buffer() + t.reply_length));
    }
    else if (t.ver != version::socks5)
    {
      EXPECT_EQ(t.reply_length, c->part_length(0));
    }
  }
  auto unprepared = make(version::socks5);
  EXPECT_EQ(boost::system::error_code(boost::asio::error::invalid_argument), unprepared->exchange_with(nullptr, 0));
}

TEST(net_socks, error_texts)
{
  using net::socks::error;
  EXPECT_EQ("Socks connection refused", make_error_code(error::connection_refused).message());
  EXPECT_EQ("Socks request rejected or failed", make_error_code(error::request_rejected).message());
  for (int v : {0, 9, 300})
    EXPECT_EQ("Unknown net::socks::error", net::socks::error_category().message(v));
  EXPECT_TRUE(make_error_code(error::connection_refused) == boost::system::errc::connection_refused);
  EXPECT_TRUE(make_error_code(error::network_unreachable) == boost::system::errc::host_unreachable);
  EXPECT_TRUE(boost::system::error_code(9, net::socks::error_category()) == boost::system::errc::protocol_error);
  EXPECT_EQ(&net::socks::error_category(),
            &net::socks::error_category().default_error_condition(300).category());
}

} // namespace
