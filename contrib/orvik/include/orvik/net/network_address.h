// Network address values: IPv4 and IPv6 addresses with ports, IPv4 subnets,
// zones, and network_address, which holds any address kind behind one type.
// Immutable values without locks.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <typeinfo>

#include <boost/uuid/uuid.hpp>

namespace boost { namespace asio { namespace ip { class address_v6; } } }

namespace orvik {
namespace net_utils {

enum class zone : std::uint8_t { invalid = 0, public_ = 1, i2p = 2, tor = 3 };

const char* zone_to_string(zone value) noexcept;
zone zone_from_string(const std::string& text) noexcept;

class ipv4_network_address
{
public:
  ipv4_network_address(std::uint32_t ip, std::uint16_t port) noexcept : m_ip(ip), m_port(port) {}

  bool equal(const ipv4_network_address& other) const noexcept { return m_ip == other.m_ip && m_port == other.m_port; }
  bool less(const ipv4_network_address& other) const noexcept
  {
    return m_ip < other.m_ip || (m_ip == other.m_ip && m_port < other.m_port);
  }
  bool is_same_host(const ipv4_network_address& other) const noexcept { return m_ip == other.m_ip; }

  std::uint32_t ip() const noexcept { return m_ip; } // network byte order
  std::uint16_t port() const noexcept { return m_port; }
  std::string str() const;
  std::string host_str() const;
  bool is_loopback() const noexcept;
  bool is_local() const noexcept;

  static constexpr std::uint8_t get_type_id() noexcept { return 1; }
  static constexpr zone get_zone() noexcept { return zone::public_; }
  static constexpr bool is_blockable() noexcept { return true; }

private:
  std::uint32_t m_ip;
  std::uint16_t m_port;
};

class ipv6_network_address
{
public:
  ipv6_network_address(const boost::asio::ip::address_v6& address, std::uint16_t port);
  ipv6_network_address(const std::array<std::uint8_t, 16>& bytes, std::uint64_t scope_id, std::uint16_t port) noexcept
    : m_bytes(bytes), m_scope_id(scope_id), m_port(port)
  {}

  bool equal(const ipv6_network_address& other) const noexcept
  {
    return m_bytes == other.m_bytes && m_scope_id == other.m_scope_id && m_port == other.m_port;
  }
  bool less(const ipv6_network_address& other) const noexcept;
  bool is_same_host(const ipv6_network_address& other) const noexcept
  {
    return m_bytes == other.m_bytes && m_scope_id == other.m_scope_id;
  }

  const std::array<std::uint8_t, 16>& bytes() const noexcept { return m_bytes; }
  std::uint64_t scope_id() const noexcept { return m_scope_id; }
  std::uint16_t port() const noexcept { return m_port; }
  std::string str() const;
  std::string host_str() const; // may throw boost::system::system_error
  bool is_loopback() const noexcept;
  bool is_local() const noexcept;

  static constexpr std::uint8_t get_type_id() noexcept { return 2; }
  static constexpr zone get_zone() noexcept { return zone::public_; }
  static constexpr bool is_blockable() noexcept { return true; }

private:
  std::array<std::uint8_t, 16> m_bytes;
  std::uint64_t m_scope_id;
  std::uint16_t m_port;
};

class ipv4_network_subnet
{
public:
  ipv4_network_subnet(std::uint32_t ip, std::uint8_t mask) noexcept : m_ip(ip), m_mask(mask) {}

  bool equal(const ipv4_network_subnet& other) const noexcept { return subnet() == other.subnet() && m_mask == other.m_mask; }
  bool less(const ipv4_network_subnet& other) const noexcept
  {
    return subnet() < other.subnet() || (subnet() == other.subnet() && m_mask < other.m_mask);
  }
  std::uint32_t ip() const noexcept { return m_ip; }
  std::uint8_t mask() const noexcept { return m_mask; }
  // The network part, in network byte order.
  std::uint32_t subnet() const noexcept;
  std::string str() const;
  std::string host_str() const { return str(); }
  bool is_loopback() const noexcept;
  bool is_local() const noexcept;
  bool matches(const ipv4_network_address& address) const noexcept;

private:
  std::uint32_t m_ip;
  std::uint8_t m_mask;
};

class network_address
{
public:
  struct interface
  {
    virtual ~interface() = default;
    virtual bool equal(const interface&) const = 0;
    virtual bool less(const interface&) const = 0;
    virtual bool is_same_host(const interface&) const = 0;
    virtual std::string str() const = 0;
    virtual std::string host_str() const = 0;
    virtual bool is_loopback() const = 0;
    virtual bool is_local() const = 0;
    virtual std::uint8_t get_type_id() const = 0;
    virtual zone get_zone() const = 0;
    virtual bool is_blockable() const = 0;
    virtual std::uint16_t port() const = 0;
  };

  template <typename T>
  struct implementation final : interface
  {
    explicit implementation(const T& v) : value(v) {}
    T value;

    bool equal(const interface& other) const override
    {
      return value.equal(static_cast<const implementation<T>&>(other).value);
    }
    bool less(const interface& other) const override { return value.less(static_cast<const implementation<T>&>(other).value); }
    bool is_same_host(const interface& other) const override
    {
      return value.is_same_host(static_cast<const implementation<T>&>(other).value);
    }
    std::string str() const override { return value.str(); }
    std::string host_str() const override { return value.host_str(); }
    bool is_loopback() const override { return value.is_loopback(); }
    bool is_local() const override { return value.is_local(); }
    std::uint8_t get_type_id() const override { return T::get_type_id(); }
    zone get_zone() const override { return T::get_zone(); }
    bool is_blockable() const override { return value.is_blockable(); }
    std::uint16_t port() const override { return value.port(); }
  };

  network_address() = default;
  template <typename T>
  network_address(const T& src) : m_self(std::make_shared<implementation<T>>(src)) // implicit: any address kind
  {}

  bool equal(const network_address& other) const;
  bool less(const network_address& other) const;
  bool is_same_host(const network_address& other) const;

  // An empty address prints as "<none>"; the other queries answer false or 0.
  std::string str() const { return m_self ? m_self->str() : "<none>"; }
  std::string host_str() const { return m_self ? m_self->host_str() : "<none>"; }
  bool is_loopback() const { return m_self && m_self->is_loopback(); }
  bool is_local() const { return m_self && m_self->is_local(); }
  std::uint8_t get_type_id() const { return m_self ? m_self->get_type_id() : 0; }
  zone get_zone() const { return m_self ? m_self->get_zone() : zone::invalid; }
  bool is_blockable() const { return m_self && m_self->is_blockable(); }
  std::uint16_t port() const { return m_self ? m_self->port() : 0; }

  template <typename T>
  T& as_mutable()
  {
    auto* held = dynamic_cast<implementation<T>*>(m_self.get());
    if (!held)
      throw std::bad_cast{};
    return held->value;
  }
  template <typename T>
  const T& as() const
  {
    return const_cast<network_address*>(this)->as_mutable<T>();
  }

private:
  std::shared_ptr<interface> m_self;
};

inline bool operator==(const network_address& a, const network_address& b) { return a.equal(b); }
inline bool operator!=(const network_address& a, const network_address& b) { return !a.equal(b); }
inline bool operator<(const network_address& a, const network_address& b) { return a.less(b); }

struct connection_context_base
{
  boost::uuids::uuid m_connection_id{};
  network_address m_remote_address;
  bool m_is_income = false;
};

std::string print_connection_context(const connection_context_base& context);
std::string print_connection_context_short(const connection_context_base& context);

} // namespace net_utils
} // namespace orvik
