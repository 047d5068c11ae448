#include "orvik/net/net_helper_asio.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>

#include "orvik/log.h"

#define NET_CAT "net"

namespace orvik {
namespace net_utils {

namespace {

using tcp = boost::asio::ip::tcp;

boost::asio::ssl::context make_plain_context()
{
  boost::asio::ssl::context ctx{boost::asio::ssl::context::tls};
  SSL_CTX_set_min_proto_version(ctx.native_handle(), TLS1_2_VERSION);
  SSL_CTX_set_max_proto_version(ctx.native_handle(), TLS1_2_VERSION);
  SSL_CTX_set_options(ctx.native_handle(), SSL_OP_NO_COMPRESSION);
  return ctx;
}

// State one direct connect shares with its two handlers.
struct new_connection
{
  explicit new_connection(boost::asio::any_io_executor ex) : socket(ex) {}
  boost::promise<tcp::socket> result;
  tcp::socket socket;
};

const boost::system::error_code would_block = boost::asio::error::would_block;

// The peer ended the connection: an orderly close (with or without TLS's own close), a
// reset, or a write into a connection it had closed.
bool ended_by_peer(const boost::system::error_code& ec)
{
  return ec == boost::asio::error::eof || ec == boost::asio::error::connection_reset ||
         ec == boost::asio::error::broken_pipe || ec == boost::asio::error::connection_aborted ||
         ec == boost::asio::ssl::error::stream_truncated;
}

} // namespace

boost::unique_future<tcp::socket> direct_connect::operator()(const std::string& host, const std::string& port,
                                                             boost::asio::steady_timer& deadline) const
{
  tcp::resolver resolver(deadline.get_executor());
  boost::system::error_code ec;
  tcp::resolver::results_type results =
    resolver.resolve(tcp::v4(), host, port, tcp::resolver::canonical_name, ec);
  if (ec || results.empty())
  {
    results = resolver.resolve(tcp::v6(), host, port, tcp::resolver::canonical_name); // throws
    if (results.empty())
      throw boost::system::system_error(boost::system::error_code(EFAULT, boost::system::system_category()),
                                        "Failed to resolve " + host);
  }
  const tcp::endpoint endpoint = results.begin()->endpoint();

  auto shared = std::make_shared<new_connection>(deadline.get_executor());
  boost::unique_future<tcp::socket> future = shared->result.get_future();

  deadline.async_wait([shared](const boost::system::error_code& error) {
    if (error == boost::system::errc::operation_canceled)
      return;
    if (shared->socket.is_open())
    {
      shared->socket.shutdown(tcp::socket::shutdown_both);
      shared->socket.close();
    }
  });
  shared->socket.async_connect(endpoint, [shared](const boost::system::error_code& error) {
    if (!error)
      shared->result.set_value(std::move(shared->socket));
    else
      shared->result.set_exception(boost::system::system_error(error));
  });
  return future;
}

blocked_mode_client::impl::impl()
  : m_io_context(), m_ssl_context(make_plain_context()),
    m_ssl_socket(std::make_shared<boost::asio::ssl::stream<tcp::socket>>(m_io_context, m_ssl_context)),
    m_connector(direct_connect{}), m_ssl_options(ssl_support_t::autodetect), m_connected(false),
    m_tls_succeeded(false), m_deadline(m_io_context), m_shut_down(false), m_bytes_sent(0), m_bytes_received(0)
{
  m_deadline.expires_at(std::chrono::steady_clock::time_point::max());
  check_deadline();
}

void blocked_mode_client::impl::check_deadline()
{
  if (m_deadline.expiry() <= std::chrono::steady_clock::now())
  {
    LOG_TRACE_CAT(NET_CAT, "Timed out socket");
    m_connected = false;
    m_ssl_socket->next_layer().close();
    m_deadline.expires_at(std::chrono::steady_clock::time_point::max());
  }
  m_deadline.async_wait([this](const boost::system::error_code&) { check_deadline(); });
}

void blocked_mode_client::impl::plain_failed()
{
  if (m_plain_by_fallback)
    m_plain_on_trial = true;
}

void blocked_mode_client::impl::close_for_abort()
{
  // A resume() since the abort: the connection now open belongs to a later exchange.
  if (!m_aborted.load())
    return;
  LOG_TRACE_CAT(NET_CAT, "Aborted socket");
  m_connected = false;
  boost::system::error_code ignored;
  m_ssl_socket->next_layer().close(ignored);
}

void blocked_mode_client::impl::set_deadline(std::chrono::milliseconds timeout)
{
  const auto now = std::chrono::steady_clock::now();
  const auto never = std::chrono::steady_clock::time_point::max();
  m_deadline.expires_at(timeout.count() < 0 || never - now <= timeout ? never : now + timeout);
}

blocked_mode_client::blocked_mode_client() : m_impl(new impl) {}

blocked_mode_client::~blocked_mode_client()
{
  try
  {
    shutdown();
  }
  catch (...)
  {
  }
}

void blocked_mode_client::set_ssl(ssl_options_t ssl_options)
{
  if (ssl_options.support != ssl_support_t::disabled)
    m_impl->m_ssl_context = ssl_options.create_context();
  else
    m_impl->m_ssl_context = make_plain_context();
  m_impl->m_ssl_options = std::move(ssl_options);
  m_impl->m_tls_succeeded = false;
  m_impl->m_plain_on_trial = false;
  m_impl->m_plain_by_fallback = false;
}

bool blocked_mode_client::connect(const std::string& host, const std::string& port, std::chrono::milliseconds timeout)
{
  impl& s = *m_impl;
  s.m_certificate_refused = 0;
  if (s.m_aborted.load())
    return false;
  if (s.m_plain_on_trial)
  {
    // Plain TCP never carried a reply since the fallback, or failed after it had: a server
    // that dropped or held a greeting may be a TLS one all the same.
    LOG_DEBUG_CAT(NET_CAT, "Plain TCP has not worked since the fallback, trying SSL again");
    s.m_plain_on_trial = false;
    s.m_plain_by_fallback = false;
    s.m_ssl_options.support = ssl_support_t::autodetect;
  }
  try
  {
    s.m_connected = false;
    s.m_ssl_socket->next_layer().close();
    s.m_ssl_socket = std::make_shared<boost::asio::ssl::stream<tcp::socket>>(s.m_io_context, s.m_ssl_context);
    const try_connect_result_t result = try_connect(host, port, timeout);
    if (result == connect_failure)
      return false;
    if (result == connect_no_ssl && s.m_ssl_options.support == ssl_support_t::autodetect)
    {
      LOG_ERROR_CAT(NET_CAT, "SSL handshake failed on an autodetect connection, reconnecting without SSL");
      s.m_ssl_options.support = ssl_support_t::disabled;
      s.m_plain_on_trial = true;
      s.m_plain_by_fallback = true;
      s.m_ssl_socket = std::make_shared<boost::asio::ssl::stream<tcp::socket>>(s.m_io_context, s.m_ssl_context);
      return try_connect(host, port, timeout) == connect_success;
    }
    return true;
  }
  catch (const boost::system::system_error& e)
  {
    LOG_DEBUG_CAT(NET_CAT, "Some problems at connect, message: " << e.what());
    // A refused plain connection is a plain failure. Matched as a condition, so that the
    // refusal a SOCKS proxy passes on counts too.
    if (e.code() == boost::system::errc::connection_refused)
      s.plain_failed();
    return false;
  }
  catch (...)
  {
    LOG_DEBUG_CAT(NET_CAT, "Some fatal problems.");
    return false;
  }
}

blocked_mode_client::try_connect_result_t blocked_mode_client::try_connect(const std::string& host,
                                                                           const std::string& port,
                                                                           std::chrono::milliseconds timeout)
{
  impl& s = *m_impl;
  if (s.m_aborted.load())
    return connect_failure;
  s.set_deadline(timeout);
  boost::unique_future<tcp::socket> future = s.m_connector(host, port, s.m_deadline);
  while (!future.is_ready())
  {
    // The connector's handlers own what they use: the attempt may be left to end alone.
    if (s.m_aborted.load())
    {
      s.m_deadline.cancel();
      s.m_deadline.expires_at(std::chrono::steady_clock::time_point::max());
      return connect_failure;
    }
    s.m_io_context.restart();
    s.m_io_context.run_one();
  }
  s.m_ssl_socket->next_layer() = future.get();
  s.m_deadline.cancel();

  if (!s.m_ssl_socket->next_layer().is_open())
  {
    LOG_WARNING_CAT(NET_CAT, "Some problems at connect, expected open socket");
    return connect_failure;
  }
  s.m_connected = true;
  s.m_deadline.expires_at(std::chrono::steady_clock::time_point::max());
  // A request goes out as header and body in two writes: with Nagle's algorithm the body
  // waits for the peer's delayed acknowledgement of the header, about 40 ms a call.
  boost::system::error_code no_delay_error;
  s.m_ssl_socket->next_layer().set_option(tcp::no_delay(true), no_delay_error);

  if (s.m_ssl_options.support != ssl_support_t::disabled)
  {
    boost::system::error_code failure;
    const bool ok = s.m_ssl_options.handshake(s.m_io_context, *s.m_ssl_socket, ssl_role::client,
                                              boost::asio::const_buffer(), host, timeout, &failure);
    if (!ok)
    {
      if (failure.category() == certificate_refusal_category())
        s.m_certificate_refused = failure.value();
      // Cut short by abort(), the handshake says nothing of the server: no fallback, the
      // next connection tries TLS again. One that ran out of time falls back: a plain
      // server that reads up to the end of a request's header holds a greeting that long.
      const bool cut_short = s.m_aborted.load();
      // Plain fallback only for a server never seen speaking TLS and when no
      // pinning or CA asks for a verified peer.
      if (!cut_short && s.m_ssl_options.support == ssl_support_t::autodetect && !s.m_tls_succeeded &&
          !s.m_ssl_options.requires_verified_peer())
      {
        boost::system::error_code ignored;
        s.m_ssl_socket->next_layer().shutdown(tcp::socket::shutdown_both, ignored);
        s.m_ssl_socket->next_layer().close(ignored);
        s.m_connected = false;
        return connect_no_ssl;
      }
      LOG_WARNING_CAT(NET_CAT, "Failed to establish SSL connection");
      s.m_connected = false;
      return connect_failure;
    }
    s.m_tls_succeeded = true;
  }
  return connect_success;
}

bool blocked_mode_client::is_connected(bool* ssl)
{
  const bool connected = m_impl->m_connected && m_impl->m_ssl_socket->next_layer().is_open();
  if (connected && ssl)
    *ssl = m_impl->m_ssl_options.support != ssl_support_t::disabled;
  return connected;
}

bool blocked_mode_client::disconnect()
{
  impl& s = *m_impl;
  try
  {
    if (s.m_connected)
    {
      s.m_connected = false;
      if (s.m_ssl_options.support != ssl_support_t::disabled)
        shutdown_ssl();
      s.m_ssl_socket->next_layer().shutdown(tcp::socket::shutdown_both);
    }
  }
  catch (...)
  {
    return false;
  }
  return true;
}

bool blocked_mode_client::send(boost::string_ref data, std::chrono::milliseconds timeout)
{
  impl& s = *m_impl;
  s.m_closed_by_peer = false;
  if (s.m_aborted.load())
  {
    s.m_connected = false;
    return false;
  }
  try
  {
    s.set_deadline(timeout);
    boost::system::error_code ec = would_block;
    const auto handler = [&ec](const boost::system::error_code& e, std::size_t) { ec = e; };
    const auto buffer = boost::asio::buffer(data.data(), data.size());
    if (s.m_ssl_options.support != ssl_support_t::disabled)
      boost::asio::async_write(*s.m_ssl_socket, buffer, handler);
    else
      boost::asio::async_write(s.m_ssl_socket->next_layer(), buffer, handler);
    while (ec == would_block)
    {
      s.m_io_context.restart();
      s.m_io_context.run_one();
    }
    s.m_closed_by_peer = ended_by_peer(ec);
    if (ec)
    {
      LOG_TRACE_CAT(NET_CAT, "Problems at write: " << ec.message());
      s.m_connected = false;
      return false;
    }
    s.m_deadline.expires_at(std::chrono::steady_clock::time_point::max());
    s.m_bytes_sent += data.size();
    return true;
  }
  catch (const boost::system::system_error& e)
  {
    LOG_ERROR_CAT(NET_CAT, "Some problems at connect, message: " << e.what());
    return false;
  }
  catch (...)
  {
    LOG_ERROR_CAT(NET_CAT, "Some fatal problems.");
    return false;
  }
}

bool blocked_mode_client::recv(std::string& buffer, std::chrono::milliseconds timeout)
{
  impl& s = *m_impl;
  s.m_closed_by_peer = false;
  if (s.m_aborted.load())
  {
    s.m_connected = false;
    buffer.clear();
    return false;
  }
  try
  {
    s.set_deadline(timeout);
    buffer.resize(16384);
    boost::system::error_code ec = would_block;
    std::size_t transferred = 0;
    const auto handler = [&](const boost::system::error_code& e, std::size_t n) {
      ec = e;
      transferred = n;
    };
    const auto mb = boost::asio::buffer(&buffer[0], buffer.size());
    if (s.m_ssl_options.support != ssl_support_t::disabled)
      s.m_ssl_socket->async_read_some(mb, handler);
    else
      s.m_ssl_socket->next_layer().async_read_some(mb, handler);
    while (ec == would_block && !s.m_shut_down)
    {
      s.m_io_context.restart();
      s.m_io_context.run_one();
    }
    s.m_closed_by_peer = ended_by_peer(ec);
    if (ec)
    {
      LOG_TRACE_CAT(NET_CAT, "READ ENDS: Connection err_code " << ec.value());
      if (ec == boost::asio::error::eof)
      {
        LOG_TRACE_CAT(NET_CAT, "Connection err_code eof.");
        buffer.clear();
        return true;
      }
      LOG_DEBUG_CAT(NET_CAT, "Problems at read: " << ec.message());
      s.m_connected = false;
      buffer.clear();
      return false;
    }
    LOG_TRACE_CAT(NET_CAT, "READ ENDS: Success. bytes_tr: " << transferred);
    s.m_deadline.expires_at(std::chrono::steady_clock::time_point::max());
    s.m_bytes_received += transferred;
    buffer.resize(transferred);
    return true;
  }
  catch (const boost::system::system_error& e)
  {
    LOG_ERROR_CAT(NET_CAT, "Some problems at read, message: " << e.what());
    s.m_connected = false;
    return false;
  }
  catch (...)
  {
    LOG_ERROR_CAT(NET_CAT, "Some fatal problems at read.");
    return false;
  }
}

bool blocked_mode_client::peer_left_idle()
{
  tcp::socket& socket = m_impl->m_ssl_socket->next_layer();
  if (!socket.is_open())
    return true;
  boost::system::error_code ec;
  const bool was_non_blocking = socket.non_blocking();
  socket.non_blocking(true, ec);
  if (ec)
    return false;
  char byte = 0;
  socket.receive(boost::asio::buffer(&byte, 1), tcp::socket::message_peek, ec);
  boost::system::error_code ignored;
  socket.non_blocking(was_non_blocking, ignored);
  // Nothing to read: the connection is as the last reply left it. An end, a reset or
  // stray bytes (a TLS close among them) all mean it cannot carry a request.
  return ec != boost::asio::error::would_block && ec != boost::asio::error::try_again;
}

void blocked_mode_client::abort()
{
  impl& s = *m_impl;
  s.m_aborted.store(true);
  // Posting wakes the loop of an operation in flight; closing there cancels what it waits for.
  boost::asio::post(s.m_io_context, [&s] { s.close_for_abort(); });
}

void blocked_mode_client::resume() { m_impl->m_aborted.store(false); }

bool blocked_mode_client::closed_by_peer() const { return m_impl->m_closed_by_peer; }

void blocked_mode_client::exchange_completed() { m_impl->m_plain_on_trial = false; }

void blocked_mode_client::exchange_broken_by_peer() { m_impl->plain_failed(); }

boost::system::error_code blocked_mode_client::certificate_refusal() const
{
  const int code = m_impl->m_certificate_refused.load();
  return code == 0 ? boost::system::error_code() : boost::system::error_code(code, certificate_refusal_category());
}

std::uint64_t blocked_mode_client::get_bytes_sent() const { return m_impl->m_bytes_sent; }
std::uint64_t blocked_mode_client::get_bytes_received() const { return m_impl->m_bytes_received; }

void blocked_mode_client::shutdown_ssl()
{
  impl& s = *m_impl;
  s.set_deadline(std::chrono::milliseconds(2000));
  boost::system::error_code ec = would_block;
  s.m_ssl_socket->async_shutdown([&ec](const boost::system::error_code& e) { ec = e; });
  while (ec == would_block)
  {
    s.m_io_context.restart();
    s.m_io_context.run_one();
  }
  if (ec.category() == boost::asio::error::get_ssl_category() && ec.value() != 1)
    LOG_DEBUG_CAT(NET_CAT, "Problems at ssl shutdown: " << ec.message());
}

bool blocked_mode_client::shutdown()
{
  impl& s = *m_impl;
  s.m_deadline.cancel();
  if (s.m_ssl_options.support != ssl_support_t::disabled)
    shutdown_ssl();
  boost::system::error_code ec;
  s.m_ssl_socket->next_layer().cancel(ec);
  if (ec)
    LOG_DEBUG_CAT(NET_CAT, "Problems at cancel: " << ec.message());
  s.m_ssl_socket->next_layer().shutdown(tcp::socket::shutdown_both, ec);
  if (ec)
    LOG_DEBUG_CAT(NET_CAT, "Problems at shutdown: " << ec.message());
  s.m_ssl_socket->next_layer().close(ec);
  if (ec)
    LOG_DEBUG_CAT(NET_CAT, "Problems at close: " << ec.message());
  s.m_shut_down.exchange(true);
  s.m_connected = false;
  return true;
}

} // namespace net_utils
} // namespace orvik
