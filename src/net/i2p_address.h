// Host names of I2P destinations ("<52 base32>.b32.i2p"); the port is always 1.
#pragma once

#include <cstdint>
#include <string>

#include <boost/utility/string_ref.hpp>

#include "net/expect.h"
#include "orvik/net/network_address.h"

namespace orvik { namespace serialization { class portable_storage; struct section; } }

namespace net {

class i2p_address
{
public:
  static constexpr std::size_t buffer_size = 61;

  i2p_address() noexcept;
  static expect<i2p_address> make(boost::string_ref address);
  static const char* unknown_str() noexcept { return "<unknown i2p host>"; }

  bool is_unknown() const noexcept { return m_host[0] == '<'; }
  bool equal(const i2p_address& other) const noexcept;
  bool less(const i2p_address& other) const noexcept;
  bool is_same_host(const i2p_address& other) const noexcept { return equal(other); }

  std::string str() const { return m_host; }
  const char* host_str() const noexcept { return m_host; }
  static constexpr std::uint16_t port() noexcept { return 1; }

  static constexpr bool is_loopback() noexcept { return false; }
  static constexpr bool is_local() noexcept { return false; }
  static constexpr std::uint8_t get_type_id() noexcept { return 3; }
  static constexpr orvik::net_utils::zone get_zone() noexcept { return orvik::net_utils::zone::i2p; }
  bool is_blockable() const noexcept { return !is_unknown(); }

  // Key-value form: "host" and "port". _load leaves the unknown address and
  // returns false for a malformed host; a wrongly typed entry throws.
  bool store(orvik::serialization::portable_storage& storage, orvik::serialization::section* parent) const;
  bool _load(orvik::serialization::portable_storage& storage, orvik::serialization::section* parent);

private:
  char m_host[buffer_size];
};

} // namespace net
