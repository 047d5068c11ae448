#include "net/socks.h"

#include <algorithm>
#include <cstring>

#include <arpa/inet.h>
#include <stdexcept>

#include <boost/asio/bind_executor.hpp>
#include <boost/asio/connect.hpp>
#include <boost/asio/dispatch.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>

#include "net/i2p_address.h"
#include "net/tor_address.h"

namespace net {
namespace socks {

namespace {

constexpr std::uint8_t v4_connect = 0x01;
constexpr std::uint8_t v4_resolve = 0xF0;
constexpr std::uint8_t v4_granted = 0x5A;

class socks_category final : public boost::system::error_category
{
public:
  const char* name() const noexcept override { return "net::socks::error_category"; }

  std::string message(int value) const override
  {
    switch (static_cast<error>(value))
    {
      case error::general_failure: return "Socks general server failure";
      case error::not_allowed: return "Socks connection not allowed by ruleset";
      case error::network_unreachable: return "Socks network unreachable";
      case error::host_unreachable: return "Socks host unreachable";
      case error::connection_refused: return "Socks connection refused";
      case error::ttl_expired: return "Socks TTL expired";
      case error::command_not_supported: return "Socks command not supported";
      case error::address_type_not_supported: return "Socks address type not supported";
      case error::request_rejected: return "Socks request rejected or failed";
      case error::identd_unreachable: return "Socks request rejected because server cannot connect to identd on the client";
      case error::identd_mismatch:
        return "Socks request rejected because the client program and identd report different user-ids";
      case error::authentication_failure: return "Socks authentication failure";
      case error::short_read: return "Socks boost::async_read read fewer bytes than expected";
      case error::short_write: return "Socks boost::async_write wrote fewer bytes than expected";
      case error::unexpected_reply_version: return "Socks server returned unexpected version in reply";
    }
    return "Unknown net::socks::error";
  }

  boost::system::error_condition default_error_condition(int value) const noexcept override
  {
    switch (static_cast<error>(value))
    {
      case error::network_unreachable: return boost::system::errc::host_unreachable;
      case error::connection_refused: return boost::system::errc::connection_refused;
      case error::authentication_failure: return boost::system::error_condition(value, *this);
      case error::short_read:
      case error::short_write: return boost::system::errc::io_error;
      case error::unexpected_reply_version: return boost::system::errc::protocol_error;
      default: break;
    }
    if (1 <= value && value <= 256)
      return boost::system::errc::protocol_error;
    return boost::system::error_condition(value, *this);
  }
};

bool has_creds(const user_and_pass* creds) noexcept
{
  return creds && (!creds->user.empty() || !creds->pass.empty());
}

void put_u16(std::uint8_t* out, std::uint16_t value) noexcept
{
  out[0] = static_cast<std::uint8_t>(value >> 8);
  out[1] = static_cast<std::uint8_t>(value);
}

} // namespace

const boost::system::error_category& error_category() noexcept
{
  static const socks_category instance{};
  return instance;
}

client::client(boost::asio::ip::tcp::socket&& proxy, version ver)
  : m_proxy(std::move(proxy))
  , m_strand(m_proxy.get_executor())
  , m_lengths{0, 0, 0}
  , m_buffer{}
  , m_version(ver)
  , m_stage(stage::finished)
{}

client::~client()
{
  boost::system::error_code ignored;
  if (m_proxy.is_open())
    m_proxy.close(ignored);
}

bool client::build_socks4(std::uint8_t command, std::uint32_t ip, std::uint16_t port, boost::string_ref domain)
{
  const std::size_t length = 9 + (domain.empty() ? 0 : domain.size() + 1);
  if (length > buffer_size)
  {
    clear_lengths();
    return false;
  }
  std::uint8_t* out = m_buffer;
  out[0] = 4;
  out[1] = command;
  put_u16(out + 2, port);
  std::memcpy(out + 4, &ip, 4);
  out[8] = 0; // empty user id
  if (!domain.empty())
  {
    std::memcpy(out + 9, domain.data(), domain.size());
    out[9 + domain.size()] = 0;
  }
  m_lengths[0] = static_cast<std::uint16_t>(length);
  m_lengths[1] = 0;
  m_lengths[2] = 0;
  return true;
}

bool client::build_socks5(std::uint8_t address_type, const std::uint8_t* address, std::size_t address_size,
                          std::uint16_t port, const user_and_pass* creds)
{
  const bool auth = has_creds(creds);
  std::size_t pos = 0;
  std::uint8_t* out = m_buffer;
  if (auth)
  {
    if (creds->user.size() > 255 || creds->pass.size() > 255)
    {
      clear_lengths();
      return false;
    }
    const std::uint8_t greeting[] = {5, 2, 0, 2};
    std::memcpy(out, greeting, sizeof(greeting));
    pos = sizeof(greeting);
    out[pos++] = 1;
    out[pos++] = static_cast<std::uint8_t>(creds->user.size());
    std::memcpy(out + pos, creds->user.data(), creds->user.size());
    pos += creds->user.size();
    out[pos++] = static_cast<std::uint8_t>(creds->pass.size());
    std::memcpy(out + pos, creds->pass.data(), creds->pass.size());
    pos += creds->pass.size();
  }
  else
  {
    const std::uint8_t greeting[] = {5, 1, 0};
    std::memcpy(out, greeting, sizeof(greeting));
    pos = sizeof(greeting);
  }
  const std::size_t connect_length = 4 + address_size + 2;
  if (pos + connect_length > buffer_size)
  {
    clear_lengths();
    return false;
  }
  const std::size_t greeting_length = auth ? 4 : 3;
  const std::size_t subneg_length = pos - greeting_length;
  out += pos;
  out[0] = 5;
  out[1] = 1;
  out[2] = 0;
  out[3] = address_type;
  std::memcpy(out + 4, address, address_size);
  put_u16(out + 4 + address_size, port);
  m_lengths[0] = static_cast<std::uint16_t>(greeting_length);
  m_lengths[1] = static_cast<std::uint16_t>(subneg_length);
  m_lengths[2] = static_cast<std::uint16_t>(connect_length);
  return true;
}

bool client::set_connect_command(const orvik::net_utils::ipv4_network_address& address, const user_and_pass* creds)
{
  switch (m_version)
  {
    case version::socks4:
    case version::socks4a:
    case version::socks4a_resolve:
      if (has_creds(creds))
        return false;
      return build_socks4(v4_connect, address.ip(), address.port(), {});
    case version::socks5:
    {
      const std::uint32_t ip = address.ip();
      std::uint8_t bytes[4];
      std::memcpy(bytes, &ip, 4);
      return build_socks5(1, bytes, 4, address.port(), creds);
    }
  }
  return false;
}

bool client::set_connect_command(const orvik::net_utils::ipv6_network_address& address, const user_and_pass* creds)
{
  if (m_version != version::socks5)
    return false;
  return build_socks5(4, address.bytes().data(), 16, address.port(), creds);
}

bool client::set_connect_command(boost::string_ref domain, std::uint16_t port, const user_and_pass* creds)
{
  switch (m_version)
  {
    case version::socks4:
      return false;
    case version::socks4a:
    case version::socks4a_resolve:
    {
      if (has_creds(creds))
        return false;
      const std::uint32_t marker = htonl(1); // 0.0.0.1: a name follows
      if (domain.empty())
        return false;
      return build_socks4(v4_connect, marker, port, domain);
    }
    case version::socks5:
    {
      if (domain.size() > 255)
      {
        clear_lengths();
        return false;
      }
      std::uint8_t field[256];
      field[0] = static_cast<std::uint8_t>(domain.size());
      std::memcpy(field + 1, domain.data(), domain.size());
      return build_socks5(3, field, domain.size() + 1, port, creds);
    }
  }
  return false;
}

bool client::set_connect_command(const tor_address& address, const user_and_pass* creds)
{
  if (address.is_unknown())
    return false;
  return set_connect_command(address.host_str(), address.port(), creds);
}

bool client::set_connect_command(const i2p_address& address, const user_and_pass* creds)
{
  if (address.is_unknown())
    return false;
  return set_connect_command(address.host_str(), address.port(), creds);
}

bool client::set_resolve_command(boost::string_ref domain)
{
  if (m_version != version::socks4a_resolve || domain.empty())
    return false;
  return build_socks4(v4_resolve, htonl(1), 0, domain);
}

// The exchange as steps over m_buffer: SOCKS 4 writes its request and reads the
// 8-byte reply; SOCKS 5 writes the greeting, reads the method choice, writes the
// credentials when asked, writes the connect request and reads the reply in parts
// (head, then the bound address, whose size the head gives).
client::step client::first_step(const boost::system::error_code& error)
{
  if (error)
    return {step::kind::finish, 0, 0, error};
  m_stage = m_version == version::socks5 ? stage::v5_greeting_sent : stage::v4_request_sent;
  return {step::kind::write, 0, m_lengths[0], {}};
}

// The method and sub-negotiation replies go after the request parts, which are still
// to be sent.
client::step client::read_after_request(std::size_t count)
{
  const std::size_t used = std::size_t(m_lengths[0]) + m_lengths[1] + m_lengths[2];
  if (used > buffer_size || buffer_size - used < count)
    throw std::runtime_error("Not enough room for reading socks v5 buffer");
  return {step::kind::read, used, count, {}};
}

client::step client::next_step(const boost::system::error_code& error, std::size_t bytes)
{
  const auto finish = [this](boost::system::error_code result) {
    m_stage = stage::finished;
    return step{step::kind::finish, 0, 0, result};
  };
  const auto read = [](stage& at, stage next, std::size_t offset, std::size_t count) {
    at = next;
    return step{step::kind::read, offset, count, {}};
  };
  const auto write = [](stage& at, stage next, std::size_t offset, std::size_t count) {
    at = next;
    return step{step::kind::write, offset, count, {}};
  };
  switch (m_stage)
  {
    case stage::v4_request_sent:
      if (error)
        return finish(error);
      if (bytes < m_lengths[0])
        return finish(error::short_write);
      m_lengths[0] = 8;
      return read(m_stage, stage::v4_reply_read, 0, 8);
    case stage::v4_reply_read:
      m_lengths[0] = static_cast<std::uint16_t>(std::min<std::size_t>(bytes, buffer_size));
      if (error)
        return finish(error);
      if (bytes < 8)
        return finish(error::short_read);
      if (m_buffer[0] != 0)
        return finish(error::unexpected_reply_version);
      if (m_buffer[1] != v4_granted)
        return finish(boost::system::error_code(int(m_buffer[1]) + 1, error_category()));
      return finish({});
    case stage::finished:
      return {step::kind::none, 0, 0, {}};
    default:
      break;
  }

  if (error)
    return finish(error);
  const std::uint8_t* reply = m_buffer + m_lengths[0] + m_lengths[1] + m_lengths[2];
  switch (m_stage)
  {
    case stage::v5_greeting_sent:
    {
      const step next = read_after_request(2);
      m_stage = stage::v5_method_read;
      return next;
    }
    case stage::v5_method_read:
      if (reply[0] != 5)
        return finish(error::unexpected_reply_version);
      if (reply[1] == 0x00)
        return write(m_stage, stage::v5_connect_sent, std::size_t(m_lengths[0]) + m_lengths[1], m_lengths[2]);
      if (reply[1] == 0x02 && m_lengths[1] != 0)
        return write(m_stage, stage::v5_auth_sent, m_lengths[0], m_lengths[1]);
      return finish(error::authentication_failure);
    case stage::v5_auth_sent:
    {
      const step next = read_after_request(2);
      m_stage = stage::v5_auth_read;
      return next;
    }
    case stage::v5_auth_read:
      if (reply[0] != 1)
        return finish(error::unexpected_reply_version);
      if (reply[1] != 0)
        return finish(error::authentication_failure);
      return write(m_stage, stage::v5_connect_sent, std::size_t(m_lengths[0]) + m_lengths[1], m_lengths[2]);
    case stage::v5_connect_sent:
      clear_lengths();
      return read(m_stage, stage::v5_head_read, 0, 4);
    case stage::v5_head_read:
      if (m_buffer[0] != 5)
        return finish(error::unexpected_reply_version);
      if (m_buffer[1] != 0)
        return finish(boost::system::error_code(m_buffer[1], error_category()));
      m_lengths[0] = 4;
      if (m_buffer[3] == 0x01)
        return read(m_stage, stage::v5_bound_read, 4, 6);
      if (m_buffer[3] == 0x04)
        return read(m_stage, stage::v5_bound_read, 4, 18);
      if (m_buffer[3] == 0x03) // a bound name: one length byte, the name, the port
        return read(m_stage, stage::v5_domain_length_read, 4, 1);
      return finish(error::unexpected_reply_version);
    case stage::v5_domain_length_read:
      m_lengths[0] = 5;
      return read(m_stage, stage::v5_bound_read, 5, std::size_t(m_buffer[4]) + 2);
    case stage::v5_bound_read:
      m_lengths[0] = static_cast<std::uint16_t>(std::min<std::size_t>(m_lengths[0] + bytes, buffer_size));
      return finish({});
    default:
      return finish(error::unexpected_reply_version);
  }
}

struct client::write
{
  std::shared_ptr<client> self;
  void operator()(const boost::system::error_code& error)
  {
    client& c = *self;
    run(c.first_step(error), std::move(self));
  }
};

struct client::read
{
  std::shared_ptr<client> self;
  void operator()(const boost::system::error_code& error, std::size_t bytes)
  {
    resume(std::move(self), error, bytes);
  }
};

struct client::completed
{
  std::shared_ptr<client> self;
  void operator()(const boost::system::error_code& error, std::size_t bytes)
  {
    resume(std::move(self), error, bytes);
  }
};

struct client::process_v5
{
  std::shared_ptr<client> self;
  void operator()(const boost::system::error_code& error, std::size_t bytes)
  {
    resume(std::move(self), error, bytes);
  }
};

void client::resume(std::shared_ptr<client> self, const boost::system::error_code& error, std::size_t bytes)
{
  client& c = *self;
  run(c.next_step(error, bytes), std::move(self));
}

void client::run(step next, std::shared_ptr<client> self)
{
  client& c = *self;
  const bool v5 = c.m_version == version::socks5;
  switch (next.what)
  {
    case step::kind::write:
    {
      const auto part = boost::asio::buffer(c.m_buffer + next.offset, next.count);
      if (v5)
        boost::asio::async_write(c.m_proxy, part, boost::asio::bind_executor(c.m_strand, process_v5{std::move(self)}));
      else
        boost::asio::async_write(c.m_proxy, part, boost::asio::bind_executor(c.m_strand, read{std::move(self)}));
      return;
    }
    case step::kind::read:
    {
      const auto into = boost::asio::buffer(c.m_buffer + next.offset, next.count);
      if (v5)
        boost::asio::async_read(c.m_proxy, into, boost::asio::bind_executor(c.m_strand, process_v5{std::move(self)}));
      else
        boost::asio::async_read(c.m_proxy, into, boost::asio::bind_executor(c.m_strand, completed{std::move(self)}));
      return;
    }
    case step::kind::finish:
      c.done(next.error, std::move(self));
      return;
    case step::kind::none:
      return;
  }
}

boost::system::error_code client::exchange_with(const std::uint8_t* replies, std::size_t size)
{
  if (m_lengths[0] == 0)
    return boost::asio::error::invalid_argument;
  std::size_t taken = 0;
  for (step next = first_step({});;)
  {
    switch (next.what)
    {
      case step::kind::write:
        next = next_step({}, next.count);
        break;
      case step::kind::read:
      {
        const std::size_t count = std::min(next.count, size - taken);
        if (count)
          std::memcpy(m_buffer + next.offset, replies + taken, count);
        taken += count;
        next = next_step(count < next.count ? boost::system::error_code(boost::asio::error::eof)
                                             : boost::system::error_code{},
                         count);
        break;
      }
      case step::kind::finish:
        return next.error;
      case step::kind::none:
        return {};
    }
  }
}

bool client::connect_and_send(std::shared_ptr<client> self, const boost::asio::ip::tcp::endpoint& proxy_address)
{
  if (!self || self->m_lengths[0] == 0)
    return false;
  client& c = *self;
  c.m_proxy.async_connect(proxy_address, boost::asio::bind_executor(c.m_strand, write{std::move(self)}));
  return true;
}

bool client::send(std::shared_ptr<client> self)
{
  if (!self || self->m_lengths[0] == 0)
    return false;
  client& c = *self;
  boost::asio::dispatch(c.m_strand, [self]() mutable {
    const step first = self->first_step({});
    run(first, std::move(self));
  });
  return true;
}

void client::async_close::operator()(const boost::system::error_code& error)
{
  if (!self || error == boost::system::errc::operation_canceled)
    return;
  std::shared_ptr<client> held = std::move(self);
  client& c = *held;
  boost::asio::dispatch(c.m_strand, [held]() {
    if (held->m_proxy.is_open())
    {
      boost::system::error_code ignored;
      held->m_proxy.shutdown(boost::asio::ip::tcp::socket::shutdown_both, ignored);
      held->m_proxy.close(ignored);
    }
  });
}

} // namespace socks
} // namespace net
