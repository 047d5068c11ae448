// The blocking transport under the HTTP client: one TCP connection, optionally
// wrapped in TLS, driven by an event loop of its own on the calling thread.
// Every blocking operation is bounded by its own timeout; a deadline actor
// closes the socket when it passes. Asio lives behind the pointer to impl
// (orvik/net/net_helper_asio.h, for the .cpp files that need it).
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include <boost/utility/string_ref.hpp>

#include "orvik/net/net_ssl.h"

namespace orvik {
namespace net_utils {

// Connector that resolves and connects directly (orvik/net/net_helper_asio.h).
struct direct_connect;

class blocked_mode_client
{
public:
  enum try_connect_result_t { connect_success = 0, connect_failure = 1, connect_no_ssl = 2 };

  blocked_mode_client();
  ~blocked_mode_client();
  blocked_mode_client(const blocked_mode_client&) = delete;
  blocked_mode_client& operator=(const blocked_mode_client&) = delete;

  // Throws when a TLS context cannot be built.
  void set_ssl(ssl_options_t ssl_options);

  // Any function object with the connector call signature; defined in
  // orvik/net/net_helper_asio.h.
  template <typename Connector>
  void set_connector(Connector connector);

  bool connect(const std::string& host, const std::string& port, std::chrono::milliseconds timeout);
  try_connect_result_t try_connect(const std::string& host, const std::string& port, std::chrono::milliseconds timeout);
  bool is_connected(bool* ssl = nullptr);
  bool disconnect();
  bool send(boost::string_ref data, std::chrono::milliseconds timeout);
  // Replaces buffer with the bytes of one read (1 to 16384), or with nothing
  // when the peer closed the connection in an orderly way.
  bool recv(std::string& buffer, std::chrono::milliseconds timeout);
  // For a connection with no exchange under way: true when the peer has closed or reset
  // it, or has sent bytes nobody asked for. Reads nothing and does not wait.
  bool peer_left_idle();
  // Whether the last failed send or recv (or a recv that found the end) came from the peer
  // closing or resetting the connection, rather than from a timeout or a local fault.
  bool closed_by_peer() const;
  // The owner read a whole reply over the open connection. After a fall back to plain TCP
  // in autodetect mode, only this keeps later connections plain: until then each new
  // connection tries TLS again, as the server may speak it after all.
  void exchange_completed();
  // The peer closed or reset the open connection before a whole reply, or answered with
  // bytes that are no HTTP. After a fall back to plain TCP in autodetect mode, the next
  // connection tries TLS again: whoever answered plain may have stepped aside for a TLS-only
  // server. A timeout or an abort says nothing of the kind and is not reported.
  void exchange_broken_by_peer();
  // Why the TLS handshake of the last connect refused the server's certificate (an error of
  // certificate_refusal_category()); empty when it did not. Any thread may ask.
  boost::system::error_code certificate_refusal() const;
  std::uint64_t get_bytes_sent() const;
  std::uint64_t get_bytes_received() const;
  bool shutdown();
  // May be called from any thread: ends the operation in flight (its connection is closed)
  // and makes every later connect, send and recv fail at once, until resume().
  void abort();
  // On the owning thread: operations work again.
  void resume();

  struct impl;

private:
  void shutdown_ssl();
  std::unique_ptr<impl> m_impl;
};

} // namespace net_utils
} // namespace orvik
