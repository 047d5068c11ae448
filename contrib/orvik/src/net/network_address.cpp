#include "orvik/net/network_address.h"

#include <cstring>
#include <sstream>

#include <arpa/inet.h>

#include <boost/asio/ip/address_v6.hpp>
#include <boost/uuid/uuid_io.hpp>

#include "orvik/string_tools.h"

namespace orvik {
namespace net_utils {

namespace {

// Octet i (0 = first on the wire) of an address held in network byte order.
std::uint8_t octet(std::uint32_t ip, int i)
{
  std::uint8_t bytes[4];
  std::memcpy(bytes, &ip, 4);
  return bytes[i];
}

bool ipv4_loopback(std::uint32_t ip) { return octet(ip, 0) == 127; }

bool ipv4_local(std::uint32_t ip)
{
  const std::uint8_t a = octet(ip, 0), b = octet(ip, 1);
  return a == 10 || (a == 192 && b == 168) || (a == 172 && b >= 16 && b <= 31);
}

} // namespace

const char* zone_to_string(zone value) noexcept
{
  switch (value)
  {
    case zone::public_: return "public";
    case zone::i2p: return "i2p";
    case zone::tor: return "tor";
    default: return "invalid";
  }
}

zone zone_from_string(const std::string& text) noexcept
{
  if (text == "public")
    return zone::public_;
  if (text == "i2p")
    return zone::i2p;
  if (text == "tor")
    return zone::tor;
  return zone::invalid;
}

std::string ipv4_network_address::host_str() const { return string_tools::get_ip_string_from_int32(m_ip); }
std::string ipv4_network_address::str() const { return host_str() + ":" + std::to_string(m_port); }
bool ipv4_network_address::is_loopback() const noexcept { return ipv4_loopback(m_ip); }
bool ipv4_network_address::is_local() const noexcept { return ipv4_local(m_ip); }

ipv6_network_address::ipv6_network_address(const boost::asio::ip::address_v6& address, std::uint16_t port)
  : m_bytes(address.to_bytes()), m_scope_id(address.scope_id()), m_port(port)
{}

bool ipv6_network_address::less(const ipv6_network_address& other) const noexcept
{
  if (m_bytes != other.m_bytes)
    return m_bytes < other.m_bytes;
  if (m_scope_id != other.m_scope_id)
    return m_scope_id < other.m_scope_id;
  return m_port < other.m_port;
}

std::string ipv6_network_address::host_str() const
{
  return boost::asio::ip::address_v6(m_bytes, static_cast<unsigned long>(m_scope_id)).to_string();
}

std::string ipv6_network_address::str() const { return "[" + host_str() + "]:" + std::to_string(m_port); }

bool ipv6_network_address::is_loopback() const noexcept
{
  for (int i = 0; i < 15; ++i)
    if (m_bytes[i] != 0)
      return false;
  return m_bytes[15] == 1;
}

bool ipv6_network_address::is_local() const noexcept { return m_bytes[0] == 0xFE && (m_bytes[1] & 0xC0) == 0x80; }

std::uint32_t ipv4_network_subnet::subnet() const noexcept
{
  const std::uint32_t host_order_mask = m_mask == 0 ? 0 : (m_mask >= 32 ? 0xFFFFFFFFu : ~(0xFFFFFFFFu >> m_mask));
  return m_ip & htonl(host_order_mask);
}

std::string ipv4_network_subnet::str() const
{
  return string_tools::get_ip_string_from_int32(subnet()) + "/" + std::to_string(unsigned(m_mask));
}

bool ipv4_network_subnet::is_loopback() const noexcept { return ipv4_loopback(subnet()); }
bool ipv4_network_subnet::is_local() const noexcept { return ipv4_local(subnet()); }

bool ipv4_network_subnet::matches(const ipv4_network_address& address) const noexcept
{
  return ipv4_network_subnet(address.ip(), m_mask).subnet() == subnet();
}

bool network_address::equal(const network_address& other) const
{
  if (m_self == other.m_self)
    return true;
  if (!m_self || !other.m_self)
    return false;
  // typeid of a named reference: no call inside the operand (clang warns of one).
  const auto& mine = *m_self;
  const auto& theirs = *other.m_self;
  if (typeid(mine) != typeid(theirs))
    return false;
  return mine.equal(theirs);
}

bool network_address::less(const network_address& other) const
{
  if (m_self == other.m_self)
    return false;
  if (!m_self)
    return true;
  if (!other.m_self)
    return false;
  const auto& mine = *m_self;
  const auto& theirs = *other.m_self;
  if (typeid(mine) != typeid(theirs))
    return mine.get_type_id() < theirs.get_type_id();
  return mine.less(theirs);
}

bool network_address::is_same_host(const network_address& other) const
{
  if (m_self == other.m_self)
    return true;
  if (!m_self || !other.m_self)
    return false;
  const auto& mine = *m_self;
  const auto& theirs = *other.m_self;
  if (typeid(mine) == typeid(theirs))
    return mine.is_same_host(theirs);

  const auto v4_and_mapped = [](const network_address& v4, const network_address& v6) {
    const auto& bytes = v6.as<ipv6_network_address>().bytes();
    static constexpr std::uint8_t prefix[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};
    if (std::memcmp(bytes.data(), prefix, 12) != 0)
      return false;
    std::uint32_t ip;
    std::memcpy(&ip, bytes.data() + 12, 4);
    return v4.as<ipv4_network_address>().is_same_host(ipv4_network_address(ip, 0));
  };
  const std::uint8_t a = get_type_id(), b = other.get_type_id();
  if (a == ipv4_network_address::get_type_id() && b == ipv6_network_address::get_type_id())
    return v4_and_mapped(*this, other);
  if (a == ipv6_network_address::get_type_id() && b == ipv4_network_address::get_type_id())
    return v4_and_mapped(other, *this);
  return false;
}

std::string print_connection_context(const connection_context_base& context)
{
  std::ostringstream ss;
  ss << context.m_remote_address.str() << " " << context.m_connection_id << (context.m_is_income ? " INC" : " OUT");
  return ss.str();
}

std::string print_connection_context_short(const connection_context_base& context)
{
  return context.m_remote_address.str() + (context.m_is_income ? " INC" : " OUT");
}

} // namespace net_utils
} // namespace orvik
