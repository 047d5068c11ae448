#include "net/parse.h"

#include <boost/asio/ip/address_v6.hpp>
#include <boost/asio/ip/tcp.hpp>

#include "net/error.h"
#include "net/i2p_address.h"
#include "net/socks.h"
#include "net/tor_address.h"
#include "orvik/hex.h"
#include "orvik/string_tools.h"

namespace net {

namespace {

template <typename T>
bool parse_decimal(boost::string_ref text, T max, T& out) noexcept
{
  if (text.empty())
    return false;
  std::uint32_t value = 0;
  for (char c : text)
  {
    if (c < '0' || c > '9')
      return false;
    const std::uint32_t next = value * 10 + static_cast<std::uint32_t>(c - '0');
    if (next / 10 != value) // 32-bit overflow
      return false;
    value = next;
  }
  if (value > max)
    return false;
  out = static_cast<T>(value);
  return true;
}

bool percent_decode(std::string& text)
{
  for (std::size_t pos = text.find('%'); pos != std::string::npos; pos = text.find('%', pos + 1))
  {
    if (text.size() - pos < 3)
      return false;
    std::uint8_t byte = 0;
    if (!orvik::from_hex::to_buffer(orvik::span<std::uint8_t>(&byte, 1), std::string_view(text.data() + pos + 1, 2)))
      return false;
    text.replace(pos, 3, 1, static_cast<char>(byte));
  }
  return true;
}

bool read_ipv6(const std::string& host, boost::asio::ip::address_v6& out)
{
  boost::system::error_code ec;
  out = boost::asio::ip::make_address_v6(host, ec);
  return !ec;
}

} // namespace

bool parse_port(boost::string_ref text, std::uint16_t& port) noexcept
{
  return parse_decimal<std::uint16_t>(text, 0xFFFF, port);
}

void get_network_address_host_and_port(const std::string& address, std::string& host, std::string& port)
{
  const std::size_t bracket = address.rfind(']');
  if (bracket != std::string::npos)
  {
    host = address.substr(1, bracket - 1 < address.size() ? bracket - 1 : 0);
    if (host.size() + 2 < address.size())
    {
      const std::size_t colon = address.rfind(':');
      port = address.substr(colon == std::string::npos ? address.size() : colon + 1);
    }
    return;
  }
  const std::size_t first = address.find(':');
  if (first != std::string::npos && address.find(':', first + 1) != std::string::npos)
  {
    host = address;
    return;
  }
  const std::size_t colon = address.rfind(':');
  if (colon == std::string::npos)
  {
    host = address;
    return;
  }
  host = address.substr(0, colon);
  port = address.substr(colon + 1);
}

expect<orvik::net_utils::network_address> get_network_address(boost::string_ref address, std::uint16_t default_port)
{
  const std::string text(address);
  std::string host, port;
  get_network_address_host_and_port(text, host, port);
  if (host.empty())
    return error::invalid_host;

  const auto ends_with = [&](boost::string_ref suffix, std::size_t min) {
    return host.size() > min && boost::string_ref(host).ends_with(suffix);
  };
  if (ends_with(".onion", 5))
  {
    auto tor = tor_address::make(address, default_port);
    if (!tor)
      return tor.error();
    return orvik::net_utils::network_address(*tor);
  }
  if (ends_with(".i2p", 3))
  {
    auto i2p = i2p_address::make(address);
    if (!i2p)
      return i2p.error();
    return orvik::net_utils::network_address(*i2p);
  }

  boost::asio::ip::address_v6 v6;
  const bool is_v6 = read_ipv6(host, v6);

  std::uint16_t port_value = default_port;
  if (!port.empty() && !parse_port(port, port_value))
    return error::invalid_port;

  if (is_v6)
    return orvik::net_utils::network_address(orvik::net_utils::ipv6_network_address(v6, port_value));
  std::uint32_t ip = 0;
  if (orvik::string_tools::get_ip_int32_from_string(ip, host))
    return orvik::net_utils::network_address(orvik::net_utils::ipv4_network_address(ip, port_value));
  return error::unsupported_address;
}

expect<boost::asio::ip::tcp::endpoint> get_tcp_endpoint(boost::string_ref address)
{
  auto parsed = get_network_address(address, 0);
  if (!parsed)
    return parsed.error();
  const orvik::net_utils::network_address& na = *parsed;
  if (na.get_type_id() == orvik::net_utils::ipv4_network_address::get_type_id())
  {
    const auto& v4 = na.as<orvik::net_utils::ipv4_network_address>();
    if (v4.port() == 0)
      return error::invalid_port;
    boost::asio::ip::address_v4::bytes_type bytes;
    const std::uint32_t ip = v4.ip();
    std::memcpy(bytes.data(), &ip, 4);
    return boost::asio::ip::tcp::endpoint(boost::asio::ip::address_v4(bytes), v4.port());
  }
  if (na.get_type_id() == orvik::net_utils::ipv6_network_address::get_type_id())
  {
    const auto& v6 = na.as<orvik::net_utils::ipv6_network_address>();
    if (v6.port() == 0)
      return error::invalid_port;
    return boost::asio::ip::tcp::endpoint(
      boost::asio::ip::address_v6(v6.bytes(), static_cast<unsigned long>(v6.scope_id())), v6.port());
  }
  return error::unsupported_address;
}

expect<orvik::net_utils::ipv4_network_subnet> get_ipv4_subnet_address(boost::string_ref address, bool allow_implicit_32)
{
  std::uint8_t mask = 32;
  boost::string_ref host = address;
  const std::size_t slash = address.find('/');
  if (slash == boost::string_ref::npos)
  {
    if (!allow_implicit_32)
      return error::invalid_netmask;
  }
  else
  {
    if (!parse_decimal<std::uint8_t>(address.substr(slash + 1), 32, mask))
      return error::invalid_netmask;
    host = address.substr(0, slash);
  }
  std::uint32_t ip = 0;
  if (!orvik::string_tools::get_ip_int32_from_string(ip, std::string(host)))
    return error::invalid_host;
  return orvik::net_utils::ipv4_network_subnet(ip, mask);
}

scheme_and_authority::scheme_and_authority(boost::string_ref text)
{
  boost::string_ref rest = text;
  const std::size_t sep = text.find_first_of(":/");
  if (sep != boost::string_ref::npos && text.substr(sep, 3) == "://")
  {
    scheme = std::string(text.substr(0, sep));
    rest = text.substr(sep + 3);
  }
  authority = std::string(rest.substr(0, rest.find('/')));
}

userinfo_and_hostport::userinfo_and_hostport(boost::string_ref authority)
{
  const std::size_t at = authority.find('@');
  if (at == boost::string_ref::npos)
    hostport = std::string(authority);
  else
  {
    userinfo = std::string(authority.substr(0, at));
    hostport = std::string(authority.substr(at + 1));
  }
}

boost::optional<user_and_pass> user_and_pass::get(boost::string_ref userinfo)
{
  user_and_pass out;
  const std::size_t colon = userinfo.find(':');
  if (colon == boost::string_ref::npos)
    out.user = std::string(userinfo);
  else
  {
    out.user = std::string(userinfo.substr(0, colon));
    out.pass = std::string(userinfo.substr(colon + 1));
  }
  if (!percent_decode(out.user) || !percent_decode(out.pass))
    return boost::none;
  return out;
}

boost::optional<uri_components> uri_components::get(boost::string_ref uri)
{
  scheme_and_authority first(uri);
  userinfo_and_hostport second(first.authority);
  boost::optional<user_and_pass> creds = user_and_pass::get(second.userinfo);
  if (!creds)
    return boost::none;
  uri_components out;
  out.scheme = std::move(first.scheme);
  out.user = std::move(creds->user);
  out.pass = std::move(creds->pass);
  out.hostport = std::move(second.hostport);
  return out;
}

namespace socks {

expect<endpoint> endpoint::get(boost::string_ref uri)
{
  boost::optional<uri_components> parts = uri_components::get(uri);
  if (!parts)
    return net::error::invalid_encoding;
  auto address = get_tcp_endpoint(parts->hostport);
  if (!address)
    return address.error();

  version ver;
  if (parts->scheme.empty() || parts->scheme == "socks" || parts->scheme == "socks4a")
    ver = version::socks4a;
  else if (parts->scheme == "socks4")
    ver = version::socks4;
  else if (parts->scheme == "socks5")
    ver = version::socks5;
  else
    return net::error::invalid_scheme;

  endpoint out(*address);
  out.ver = ver;
  if (ver != version::socks5)
  {
    if (!parts->user.empty() || !parts->pass.empty())
      return net::error::unexpected_userinfo;
  }
  else
  {
    out.userinfo.user = std::move(parts->user);
    out.userinfo.pass = std::move(parts->pass);
  }
  return out;
}

} // namespace socks
} // namespace net
