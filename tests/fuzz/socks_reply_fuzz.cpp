// Feeds arbitrary proxy replies to the SOCKS client's exchange, read from memory. The
// first input byte picks the dialect (bits 0-1), whether a login is offered (bit 2)
// and the target (bits 3-4: IPv4, IPv6, a name, Tor's RESOLVE); the rest is what the
// proxy sends. A reply taken as success must have the form its dialect gives it.
#include <cstddef>
#include <cstdint>
#include <memory>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/address_v6.hpp>

#include "net/socks.h"

namespace {

struct memory_client final : net::socks::client
{
  using client::client;
  void done(boost::system::error_code, std::shared_ptr<client>) override {}
};

bool prepare(memory_client& c, std::uint8_t pick, const net::user_and_pass* creds)
{
  switch ((pick >> 3) & 3)
  {
    case 0: return c.set_connect_command(orvik::net_utils::ipv4_network_address(0x0100007F, 80), creds);
    case 1:
      return c.set_connect_command(
        orvik::net_utils::ipv6_network_address(boost::asio::ip::make_address_v6("::1"), 80), creds);
    case 2: return c.set_connect_command("proxy.example", 443, creds);
    default: return c.set_resolve_command("proxy.example");
  }
}

// The bound address size a successful SOCKS 5 reply carries after its 4-byte head.
std::size_t v5_reply_length(const std::uint8_t* reply)
{
  switch (reply[3])
  {
    case 0x01: return 10;
    case 0x04: return 22;
    case 0x03: return 4 + 1 + std::size_t(reply[4]) + 2;
    default: return 0;
  }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
  if (size < 1)
    return 0;
  static boost::asio::io_context io;
  const std::uint8_t pick = data[0];
  const auto ver = static_cast<net::socks::version>(pick & 3);
  const net::user_and_pass creds{"user", "pass"};
  memory_client c(boost::asio::ip::tcp::socket(io), ver);
  if (!prepare(c, pick, (pick & 4) ? &creds : nullptr))
    return 0;
  const boost::system::error_code result = c.exchange_with(data + 1, size - 1);
  if (result)
    return 0;
  const std::uint8_t* reply = c.buffer();
  const std::size_t length = c.part_length(0);
  if (length > net::socks::client::buffer_size)
    __builtin_trap();
  if (ver == net::socks::version::socks5)
  {
    if (reply[0] != 5 || reply[1] != 0 || length != v5_reply_length(reply))
      __builtin_trap();
  }
  else if (length != 8 || reply[0] != 0 || reply[1] != 0x5A)
    __builtin_trap();
  return 0;
}
