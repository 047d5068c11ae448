// Asio side of the blocking transport: the connector signature, the direct
// connector and the transport's state. Include only from .cpp files.
#pragma once

#include <atomic>
#include <functional>
#include <memory>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/thread/future.hpp>

#include "orvik/net/net_helper.h"

namespace orvik {
namespace net_utils {

using connector_fn = std::function<boost::unique_future<boost::asio::ip::tcp::socket>(
  const std::string& host, const std::string& port, boost::asio::steady_timer& deadline)>;

// Resolves host (IPv4 first, then IPv6) synchronously, then connects to the
// first address found, raced against the caller's deadline. Lookup failures
// are thrown; connect failures go into the future.
struct direct_connect
{
  boost::unique_future<boost::asio::ip::tcp::socket> operator()(const std::string& host, const std::string& port,
                                                                 boost::asio::steady_timer& deadline) const;
};

struct blocked_mode_client::impl
{
  impl();

  boost::asio::io_context m_io_context;
  boost::asio::ssl::context m_ssl_context;
  std::shared_ptr<boost::asio::ssl::stream<boost::asio::ip::tcp::socket>> m_ssl_socket;
  connector_fn m_connector;
  ssl_options_t m_ssl_options;
  bool m_connected;
  // Once TLS worked with the current options, a failed handshake is never
  // answered by falling back to plain TCP.
  bool m_tls_succeeded;
  // Plain TCP has not worked since the fall back (no reply yet, or a plain connection failed
  // after one): the next connection tries TLS again.
  bool m_plain_on_trial = false;
  // Speaking plain TCP because a handshake failed in autodetect mode, not because plain was asked for.
  bool m_plain_by_fallback = false;
  // The certificate check's code of the last connect's refusal, 0 for none.
  std::atomic<int> m_certificate_refused{0};
  bool m_closed_by_peer = false;
  boost::asio::steady_timer m_deadline;
  std::atomic<bool> m_shut_down;
  // Set by abort() from any thread; the socket itself is closed on the owning thread.
  std::atomic<bool> m_aborted{false};
  std::atomic<std::uint64_t> m_bytes_sent;
  std::atomic<std::uint64_t> m_bytes_received;

  void check_deadline();
  // A plain connection failed: after a fall back, TLS gets another try.
  void plain_failed();
  void set_deadline(std::chrono::milliseconds timeout);
  // Run by the event loop: closes the connection while an abort stands.
  void close_for_abort();
};

template <typename Connector>
void blocked_mode_client::set_connector(Connector connector)
{
  m_impl->m_connector = std::move(connector);
}

} // namespace net_utils
} // namespace orvik
