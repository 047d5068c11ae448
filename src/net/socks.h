// SOCKS 4, 4a (with Tor's RESOLVE) and 5 (RFC 1928, RFC 1929) client. The
// whole request is built first; the exchange then runs on the socket's event
// loop through the client's strand and reports once through done(). The steps
// of the exchange (what to write, what to read, what a reply means) are apart
// from the socket, so the same steps also run over replies held in memory.
// Include only from .cpp files (Boost.Asio).
#pragma once

#include <cstdint>
#include <memory>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/strand.hpp>
#include <boost/system/error_code.hpp>
#include <boost/utility/string_ref.hpp>

#include "net/expect.h"
#include "net/parse.h"
#include "orvik/net/network_address.h"

namespace net {

class tor_address;
class i2p_address;

namespace socks {

enum class version : std::uint8_t { socks4 = 0, socks4a = 1, socks4a_resolve = 2, socks5 = 3 };

struct endpoint
{
  endpoint() : endpoint(boost::asio::ip::tcp::endpoint(boost::asio::ip::address_v4::any(), 0)) {}
  explicit endpoint(const boost::asio::ip::tcp::endpoint& proxy) : address(proxy), userinfo(), ver(version::socks4a) {}

  // Proxy text: [scheme://][user[:pass]@]address:port; IP addresses only.
  static expect<endpoint> get(boost::string_ref uri);

  boost::asio::ip::tcp::endpoint address;
  user_and_pass userinfo;
  version ver;
};

enum class error : int
{
  // 1 to 256: a reply code of the proxy (SOCKS 5 as is, SOCKS 4 plus one).
  general_failure = 1,
  not_allowed = 2,
  network_unreachable = 3,
  host_unreachable = 4,
  connection_refused = 5,
  ttl_expired = 6,
  command_not_supported = 7,
  address_type_not_supported = 8,
  request_rejected = 92, // SOCKS 4 code 91 plus one
  identd_unreachable = 93,
  identd_mismatch = 94,
  authentication_failure = 257,
  short_read,
  short_write,
  unexpected_reply_version
};

const boost::system::error_category& error_category() noexcept;

inline boost::system::error_code make_error_code(error value) noexcept
{
  return boost::system::error_code(static_cast<int>(value), error_category());
}

class client
{
public:
  static constexpr std::size_t buffer_size = 1024;

  client(boost::asio::ip::tcp::socket&& proxy, version ver);
  client(const client&) = delete;
  client& operator=(const client&) = delete;
  virtual ~client();

  bool set_connect_command(const orvik::net_utils::ipv4_network_address& address, const user_and_pass* creds = nullptr);
  bool set_connect_command(const orvik::net_utils::ipv6_network_address& address, const user_and_pass* creds = nullptr);
  bool set_connect_command(boost::string_ref domain, std::uint16_t port, const user_and_pass* creds = nullptr);
  bool set_connect_command(const tor_address& address, const user_and_pass* creds = nullptr);
  bool set_connect_command(const i2p_address& address, const user_and_pass* creds = nullptr);
  bool set_resolve_command(boost::string_ref domain);

  static bool connect_and_send(std::shared_ptr<client> self, const boost::asio::ip::tcp::endpoint& proxy_address);
  static bool send(std::shared_ptr<client> self);

  // Lengths of the prepared parts; after success part 1 is the final reply,
  // which then sits at the start of buffer().
  std::uint16_t part_length(int index) const noexcept { return m_lengths[index]; }
  const std::uint8_t* buffer() const noexcept { return m_buffer; }
  version get_version() const noexcept { return m_version; }

  // Runs the prepared exchange against the proxy's replies in memory instead of
  // the socket, as with a proxy that sends exactly these bytes and then closes:
  // every write goes out whole, a read past the end gets what is left and end of
  // file. Returns what done() would get; the buffer then holds what it would.
  boost::system::error_code exchange_with(const std::uint8_t* replies, std::size_t size);

  // Deadline handler: closes the socket when the wait was not cancelled.
  struct async_close
  {
    std::shared_ptr<client> self;
    void operator()(const boost::system::error_code& error);
  };

  // Completion handlers, bound to the strand: write of the connection, read of the
  // SOCKS 4 request's write, completed of its reply's read, process_v5 of every
  // SOCKS 5 operation. Each takes the exchange's next step.
  struct write;
  struct read;
  struct completed;
  struct process_v5;

protected:
  virtual void done(boost::system::error_code error, std::shared_ptr<client> self) = 0;

  boost::asio::ip::tcp::socket& socket() noexcept { return m_proxy; }

private:
  enum class stage : std::uint8_t
  {
    v4_request_sent,
    v4_reply_read,
    v5_greeting_sent,
    v5_method_read,
    v5_auth_sent,
    v5_auth_read,
    v5_connect_sent,
    v5_head_read,
    v5_domain_length_read,
    v5_bound_read,
    finished
  };
  // The next socket operation, or the end with its result; offset and count are
  // into m_buffer.
  struct step
  {
    enum class kind : std::uint8_t { write, read, finish, none };
    kind what;
    std::size_t offset;
    std::size_t count;
    boost::system::error_code error;
  };

  // The first step once the connection is made (or failed with error).
  step first_step(const boost::system::error_code& error);
  // The step after the last write or read ended with error after bytes.
  step next_step(const boost::system::error_code& error, std::size_t bytes);
  step read_after_request(std::size_t count);
  static void run(step next, std::shared_ptr<client> self);
  static void resume(std::shared_ptr<client> self, const boost::system::error_code& error, std::size_t bytes);

  bool build_socks4(std::uint8_t command, std::uint32_t ip_network_order, std::uint16_t port, boost::string_ref domain);
  bool build_socks5(std::uint8_t address_type, const std::uint8_t* address, std::size_t address_size,
                    std::uint16_t port, const user_and_pass* creds);
  void clear_lengths() noexcept { m_lengths[0] = m_lengths[1] = m_lengths[2] = 0; }

  boost::asio::ip::tcp::socket m_proxy;
  boost::asio::strand<boost::asio::ip::tcp::socket::executor_type> m_strand;
  std::uint16_t m_lengths[3];
  std::uint8_t m_buffer[buffer_size];
  version m_version;
  stage m_stage;
};

// Hands the result and the socket of the exchange to a handler taking
// (boost::system::error_code, boost::asio::ip::tcp::socket&&).
template <typename Handler>
class connect_client final : public client
{
public:
  connect_client(boost::asio::ip::tcp::socket&& proxy, version ver, Handler&& handler)
    : client(std::move(proxy), ver), m_handler(std::move(handler))
  {}

private:
  void done(boost::system::error_code error, std::shared_ptr<client>) override
  {
    m_handler(error, std::move(socket()));
  }
  Handler m_handler;
};

} // namespace socks
} // namespace net

namespace boost {
namespace system {
template <>
struct is_error_code_enum<net::socks::error> : true_type
{};
} // namespace system
} // namespace boost
