#include "net/i2p_address.h"

#include <cstring>

#include "net/error.h"
#include "net/hidden_host.h"
#include "orvik/storages/portable_storage.h"

namespace net {

namespace {

std::error_code i2p_host_check(boost::string_ref host)
{
  return detail::check_hidden_host(host, ".b32.i2p", {52}, error::invalid_i2p_address);
}

} // namespace

i2p_address::i2p_address() noexcept : m_host{}
{
  std::strcpy(m_host, unknown_str());
}

expect<i2p_address> i2p_address::make(boost::string_ref address)
{
  const std::size_t colon = address.rfind(':');
  std::string host(address.substr(0, colon == boost::string_ref::npos ? address.size() : colon));
  detail::ascii_lower(host);
  if (const std::error_code ec = i2p_host_check(host))
    return ec;
  i2p_address out;
  std::memset(out.m_host, 0, sizeof(out.m_host));
  std::memcpy(out.m_host, host.data(), host.size()); // 60 bytes after the check
  return out;
}

bool i2p_address::equal(const i2p_address& other) const noexcept
{
  return std::strcmp(m_host, other.m_host) == 0;
}

bool i2p_address::less(const i2p_address& other) const noexcept
{
  return std::strcmp(m_host, other.m_host) < 0;
}

bool i2p_address::store(orvik::serialization::portable_storage& storage, orvik::serialization::section* parent) const
{
  storage.set_value("host", std::string(m_host), parent);
  storage.set_value("port", std::uint16_t(1), parent);
  return true;
}

bool i2p_address::_load(orvik::serialization::portable_storage& storage, orvik::serialization::section* parent)
{
  std::string host;
  std::uint16_t port = 0;
  storage.get_value("host", host, parent);
  storage.get_value("port", port, parent);
  (void)port;
  if (host.size() > 60)
  {
    *this = i2p_address();
    return false;
  }
  detail::ascii_lower(host);
  if (host != unknown_str() && i2p_host_check(host))
  {
    *this = i2p_address();
    return false;
  }
  std::memset(m_host, 0, sizeof(m_host));
  std::memcpy(m_host, host.data(), host.size());
  return true;
}

} // namespace net
