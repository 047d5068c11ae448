#include "net/tor_address.h"

#include <cstring>

#include "net/error.h"
#include "net/hidden_host.h"
#include "orvik/storages/portable_storage.h"

namespace net {

namespace {

std::error_code onion_host_check(boost::string_ref host)
{
  return detail::check_hidden_host(host, ".onion", {16, 56}, error::invalid_tor_address);
}

} // namespace

tor_address::tor_address() noexcept : m_port(0), m_host{}
{
  std::strcpy(m_host, unknown_str());
}

expect<tor_address> tor_address::make(boost::string_ref address, std::uint16_t default_port)
{
  const std::size_t colon = address.rfind(':');
  std::string host(address.substr(0, colon == boost::string_ref::npos ? address.size() : colon));
  const boost::string_ref port_text = colon == boost::string_ref::npos ? boost::string_ref() : address.substr(colon + 1);
  detail::ascii_lower(host);
  if (const std::error_code ec = onion_host_check(host))
    return ec;

  std::uint16_t port = default_port;
  if (!port_text.empty())
  {
    unsigned long value = 0;
    for (char c : port_text)
    {
      if (c < '0' || c > '9')
        return error::invalid_port;
      value = value * 10 + static_cast<unsigned long>(c - '0');
      if (value > 0xFFFF)
        return error::invalid_port;
    }
    port = static_cast<std::uint16_t>(value);
  }

  tor_address out;
  std::memset(out.m_host, 0, sizeof(out.m_host));
  std::memcpy(out.m_host, host.data(), host.size()); // at most 62 bytes after the check
  out.m_port = port;
  return out;
}

bool tor_address::equal(const tor_address& other) const noexcept
{
  return m_port == other.m_port && is_same_host(other);
}

bool tor_address::less(const tor_address& other) const noexcept
{
  const int cmp = std::strcmp(m_host, other.m_host);
  return cmp < 0 || (cmp == 0 && m_port < other.m_port);
}

bool tor_address::is_same_host(const tor_address& other) const noexcept
{
  return std::strcmp(m_host, other.m_host) == 0;
}

std::string tor_address::str() const
{
  std::string out = m_host;
  if (m_port != 0)
    out += ":" + std::to_string(m_port);
  return out;
}

bool tor_address::store(orvik::serialization::portable_storage& storage, orvik::serialization::section* parent) const
{
  storage.set_value("host", std::string(m_host), parent);
  storage.set_value("port", m_port, parent);
  return true;
}

bool tor_address::_load(orvik::serialization::portable_storage& storage, orvik::serialization::section* parent)
{
  std::string host;
  std::uint16_t port = 0;
  storage.get_value("host", host, parent);
  storage.get_value("port", port, parent);
  (void)port;
  if (host.size() > 62)
  {
    *this = tor_address();
    return false;
  }
  detail::ascii_lower(host);
  if (host != unknown_str() && onion_host_check(host))
  {
    *this = tor_address();
    return false;
  }
  std::memset(m_host, 0, sizeof(m_host));
  std::memcpy(m_host, host.data(), host.size());
  m_port = port;
  return true;
}

} // namespace net
