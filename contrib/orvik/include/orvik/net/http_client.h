// The blocking HTTP/1.1 client: one request at a time over one persistent
// connection, with one Digest retry after a 401, and bodies delimited by
// length, by chunking or by the peer's close. Each client serialises its
// operations with its own recursive lock.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include <boost/optional/optional.hpp>
#include <boost/utility/string_ref.hpp>

#include "orvik/net/http_digest_auth.h"
#include "orvik/net/http_message.h"
#include "orvik/net/net_helper.h"
#include "orvik/net/net_ssl.h"

namespace orvik {
namespace net_utils {

class i_target_handler
{
public:
  virtual ~i_target_handler() = default;
  // Receives a piece of decoded body and may consume it; false asks to stop.
  virtual bool handle_target_data(std::string& piece) = 0;
};

class i_sub_handler
{
public:
  virtual ~i_sub_handler() = default;
  virtual bool update_in(std::string& piece) = 0;
  virtual void stop(std::string& remains) = 0;
  virtual bool update_and_stop(std::string& remains, bool& changed)
  {
    changed = true;
    const bool result = update_in(remains);
    if (result)
      stop(remains);
    return result;
  }
};

class do_nothing_sub_handler : public i_sub_handler
{
public:
  explicit do_nothing_sub_handler(i_target_handler* target) : m_target(target) {}
  bool update_in(std::string& piece) override { return m_target->handle_target_data(piece); }
  void stop(std::string&) override {}

private:
  i_target_handler* m_target;
};

namespace http {

class abstract_http_client
{
public:
  virtual ~abstract_http_client() = default;
  virtual bool set_proxy(const std::string& address);
  virtual void set_server(std::string host, std::string port, boost::optional<login> user,
                          ssl_options_t ssl_options = ssl_support_t::autodetect) = 0;
  virtual void set_auto_connect(bool auto_connect) = 0;
  virtual bool connect(std::chrono::milliseconds timeout) = 0;
  virtual bool disconnect() = 0;
  virtual bool is_connected(bool* ssl = nullptr) = 0;
  virtual bool invoke(boost::string_ref uri, boost::string_ref method, boost::string_ref body,
                      std::chrono::milliseconds timeout, const http_response_info** response = nullptr,
                      const fields_list& fields = fields_list()) = 0;
  virtual bool invoke_get(boost::string_ref uri, std::chrono::milliseconds timeout, const std::string& body = {},
                          const http_response_info** response = nullptr, const fields_list& fields = fields_list()) = 0;
  virtual bool invoke_post(boost::string_ref uri, const std::string& body, std::chrono::milliseconds timeout,
                           const http_response_info** response = nullptr, const fields_list& fields = fields_list()) = 0;
  virtual std::uint64_t get_bytes_sent() const = 0;
  virtual std::uint64_t get_bytes_received() const = 0;
  // Whether the last invoke wrote its whole request and then read no complete reply: the
  // server may have acted on a request whose answer was lost. Clients that cannot tell say no.
  virtual bool reply_lost() const { return false; }
  // Whether the last invoke wrote its whole request, whatever came back (a login refusal
  // aside): a reply that is not the server's own may follow a request it acted on.
  virtual bool request_went_out() const { return false; }
  // Any thread may call it while another waits in a request: the request in flight ends
  // (its connection closed) and every later one fails at once, until resume_requests().
  virtual void abort_requests() {}
  virtual void resume_requests() {}
  // Why the last connection refused the server's TLS certificate, in a few words ("it has
  // expired"); empty when it did not. Any thread may ask.
  virtual std::string refused_certificate() const { return {}; }

  // Parses a URL and points the client at its host and port; "https" also
  // makes TLS mandatory. False when the URL cannot be used.
  bool set_server(const std::string& address, boost::optional<login> user,
                  ssl_options_t ssl_options = ssl_support_t::autodetect);
};

class http_client_factory
{
public:
  virtual ~http_client_factory() = default;
  virtual std::unique_ptr<abstract_http_client> create() = 0;
};

// Largest reply header and body the client accepts; a reply beyond either
// fails the exchange and drops the connection.
constexpr std::size_t max_header_size = 64 * 1024;
constexpr std::uint64_t max_body_size = 256ull * 1024 * 1024;

template <typename net_client_type>
class http_simple_client_template : public i_target_handler, public abstract_http_client
{
public:
  enum reply_state : std::int32_t
  {
    reading_header = 0,
    reading_body_with_length = 1,
    reading_body_until_close = 2,
    reading_chunked_body = 3,
    done = 4,
    failed = 5
  };
  enum chunk_state : std::int32_t { chunk_head = 0, chunk_body = 1 };

  http_simple_client_template();
  ~http_simple_client_template() override;

  bool handle_target_data(std::string& piece) override;

  using abstract_http_client::set_server;
  void set_server(std::string host, std::string port, boost::optional<login> user,
                  ssl_options_t ssl_options = ssl_support_t::autodetect) override;
  void set_auto_connect(bool auto_connect) override { m_auto_connect = auto_connect; }
  bool connect(std::chrono::milliseconds timeout) override;
  bool disconnect() override;
  bool is_connected(bool* ssl = nullptr) override;
  virtual bool on_header(const http_response_info&) { return true; }
  bool invoke_get(boost::string_ref uri, std::chrono::milliseconds timeout, const std::string& body = {},
                  const http_response_info** response = nullptr, const fields_list& fields = fields_list()) override;
  bool invoke(boost::string_ref uri, boost::string_ref method, boost::string_ref body, std::chrono::milliseconds timeout,
              const http_response_info** response = nullptr, const fields_list& fields = fields_list()) override;
  bool invoke_post(boost::string_ref uri, const std::string& body, std::chrono::milliseconds timeout,
                   const http_response_info** response = nullptr, const fields_list& fields = fields_list()) override;
  std::uint64_t get_bytes_sent() const override { return m_transport.get_bytes_sent(); }
  std::uint64_t get_bytes_received() const override { return m_transport.get_bytes_received(); }
  bool reply_lost() const override { return m_reply_lost; }
  bool request_went_out() const override { return m_request_went_out; }
  // Not under m_lock: the request in flight holds it.
  void abort_requests() override { m_transport.abort(); }
  void resume_requests() override { m_transport.resume(); }
  // Not under m_lock either: a check that failed asks while another thread may wait in a request.
  std::string refused_certificate() const override
  {
    const boost::system::error_code refusal = m_transport.certificate_refusal();
    return refusal ? refusal.message() : std::string();
  }

  // Any function object with the connector call signature; the transport's
  // template is defined in orvik/net/net_helper_asio.h.
  template <typename Connector>
  void set_connector(Connector connector)
  {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    m_transport.set_connector(std::move(connector));
  }

private:
  bool connect_if_needed(std::chrono::milliseconds timeout);
  bool receive_reply(std::chrono::milliseconds timeout);
  bool handle_header(std::string& buffer, bool& need_more);
  bool handle_body_with_length(std::string& buffer, bool& need_more);
  bool handle_body_until_close(std::string& buffer, bool& need_more);
  bool handle_chunked_body(std::string& buffer, bool& need_more);
  bool analyze_header();
  bool deliver(std::string& piece);

  net_client_type m_transport;
  std::string m_server_host;
  std::string m_server_port;
  http_client_auth m_auth;
  std::string m_header_buffer;
  http_response_info m_response_info;
  std::uint64_t m_body_length;
  std::uint64_t m_len_in_remain;
  std::shared_ptr<i_sub_handler> m_body_handler;
  reply_state m_state;
  chunk_state m_chunk_state;
  std::string m_chunk_buffer;
  std::uint64_t m_body_received;
  bool m_auto_connect;
  bool m_reply_lost = false;
  bool m_request_went_out = false;
  // The open connection has carried a whole exchange: the server may since have closed it.
  bool m_connection_used = false;
  // The reply being read began with bytes that no HTTP reply begins with.
  bool m_reply_not_http = false;
  std::recursive_mutex m_lock;
};

// Parses the header fields that follow the status line; false on a malformed line.
bool parse_header_fields(const std::string& text, http_header_info& info);

using http_simple_client = http_simple_client_template<blocked_mode_client>;
extern template class http_simple_client_template<blocked_mode_client>;

} // namespace http
} // namespace net_utils
} // namespace orvik
