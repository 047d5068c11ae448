// Host names of Tor onion services ("<16 or 56 base32>.onion") with a port.
// Fixed-size values; the host is kept lower-case and zero-filled.
#pragma once

#include <cstdint>
#include <string>

#include <boost/utility/string_ref.hpp>

#include "net/expect.h"
#include "orvik/net/network_address.h"

namespace orvik { namespace serialization { class portable_storage; struct section; } }

namespace net {

class tor_address
{
public:
  static constexpr std::size_t buffer_size = 63;

  tor_address() noexcept;
  static expect<tor_address> make(boost::string_ref address, std::uint16_t default_port = 0);
  static const char* unknown_str() noexcept { return "<unknown tor host>"; }

  bool is_unknown() const noexcept { return m_host[0] == '<'; }
  bool equal(const tor_address& other) const noexcept;
  bool less(const tor_address& other) const noexcept;
  bool is_same_host(const tor_address& other) const noexcept;

  std::string str() const;
  const char* host_str() const noexcept { return m_host; }
  std::uint16_t port() const noexcept { return m_port; }

  static constexpr bool is_loopback() noexcept { return false; }
  static constexpr bool is_local() noexcept { return false; }
  static constexpr std::uint8_t get_type_id() noexcept { return 4; }
  static constexpr orvik::net_utils::zone get_zone() noexcept { return orvik::net_utils::zone::tor; }
  bool is_blockable() const noexcept { return !is_unknown(); }

  // Key-value form: "host" and "port". _load leaves the unknown address and
  // returns false for a malformed host; a wrongly typed entry throws.
  bool store(orvik::serialization::portable_storage& storage, orvik::serialization::section* parent) const;
  bool _load(orvik::serialization::portable_storage& storage, orvik::serialization::section* parent);

private:
  std::uint16_t m_port;
  char m_host[buffer_size];
};

} // namespace net
