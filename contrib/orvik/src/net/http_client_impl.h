// Member bodies of the HTTP client template; included by http_client.cpp
// (the one instantiation) and by the reply-parser fuzz target.
#pragma once

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include <boost/regex.hpp>

#include "net_text_helpers.h"
#include "orvik/log.h"
#include "orvik/net/http_client.h"

#define HTTP_CAT "net.http"

namespace orvik {
namespace net_utils {
namespace http {

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t'; }
bool is_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// A CR, LF or NUL inside a request line or field would let the caller's text
// end the line and add fields or requests of its own.
bool has_line_break(boost::string_ref text)
{
  for (char c : text)
    if (c == '\r' || c == '\n' || c == '\0')
      return true;
  return false;
}

const boost::regex& compression_pattern()
{
  static const boost::regex re("^.*?((gzip)|(deflate))", boost::regex::icase | boost::regex::perl);
  return re;
}

const boost::regex& close_pattern()
{
  static const boost::regex re("^\\s*close", boost::regex::icase | boost::regex::perl);
  return re;
}

const boost::regex& multipart_pattern()
{
  static const boost::regex re("^\\s*multipart/([\\w\\-]+); boundary=((\"(.*?)\")|(\\\\\"(.*?)\\\\\")|([^\\s;]*))",
                               boost::regex::icase | boost::regex::perl);
  return re;
}

// Unsigned decimal at p (which starts with a digit), below 2^31.
bool read_number(const char*& p, unsigned long& out)
{
  if (!is_digit(*p))
    return false;
  char* end = nullptr;
  errno = 0;
  out = std::strtoul(p, &end, 10);
  if (errno != 0 || out >= (1ul << 31))
    return false;
  p = end;
  return true;
}

bool parse_content_length(const std::string& text, std::uint64_t& out)
{
  if (text.empty())
    return false;
  std::uint64_t v = 0;
  for (char c : text)
  {
    if (!is_digit(c))
      return false;
    const std::uint64_t d = static_cast<std::uint64_t>(c - '0');
    if (v > (UINT64_MAX - d) / 10)
      return false;
    v = v * 10 + d;
  }
  out = v;
  return true;
}

} // namespace

template <typename T>
http_simple_client_template<T>::http_simple_client_template()
  : m_transport(), m_server_host(), m_server_port(), m_auth(), m_header_buffer(), m_response_info(),
    m_body_length(0), m_len_in_remain(0), m_body_handler(), m_state(reading_header), m_chunk_state(chunk_head),
    m_chunk_buffer(), m_body_received(0), m_auto_connect(true)
{}

template <typename T>
http_simple_client_template<T>::~http_simple_client_template() = default;

template <typename T>
bool http_simple_client_template<T>::handle_target_data(std::string& piece)
{
  std::lock_guard<std::recursive_mutex> guard(m_lock);
  m_response_info.m_body += piece;
  piece.clear();
  return true;
}

template <typename T>
void http_simple_client_template<T>::set_server(std::string host, std::string port, boost::optional<login> user,
                                                ssl_options_t ssl_options)
{
  std::lock_guard<std::recursive_mutex> guard(m_lock);
  disconnect();
  m_server_host = std::move(host);
  m_server_port = std::move(port);
  if (user)
    m_auth = http_client_auth(std::move(*user));
  else
    m_auth = http_client_auth();
  m_transport.set_ssl(std::move(ssl_options));
}

template <typename T>
bool http_simple_client_template<T>::connect(std::chrono::milliseconds timeout)
{
  std::lock_guard<std::recursive_mutex> guard(m_lock);
  m_connection_used = false;
  return m_transport.connect(m_server_host, m_server_port, timeout);
}

template <typename T>
bool http_simple_client_template<T>::disconnect()
{
  std::lock_guard<std::recursive_mutex> guard(m_lock);
  return m_transport.disconnect();
}

template <typename T>
bool http_simple_client_template<T>::is_connected(bool* ssl)
{
  std::lock_guard<std::recursive_mutex> guard(m_lock);
  return m_transport.is_connected(ssl);
}

template <typename T>
bool http_simple_client_template<T>::invoke_get(boost::string_ref uri, std::chrono::milliseconds timeout,
                                                const std::string& body, const http_response_info** response,
                                                const fields_list& fields)
{
  std::lock_guard<std::recursive_mutex> guard(m_lock);
  return invoke(uri, "GET", body, timeout, response, fields);
}

template <typename T>
bool http_simple_client_template<T>::invoke_post(boost::string_ref uri, const std::string& body,
                                                 std::chrono::milliseconds timeout, const http_response_info** response,
                                                 const fields_list& fields)
{
  std::lock_guard<std::recursive_mutex> guard(m_lock);
  return invoke(uri, "POST", body, timeout, response, fields);
}

template <typename T>
bool http_simple_client_template<T>::connect_if_needed(std::chrono::milliseconds timeout)
{
  if (is_connected())
    return true;
  if (!m_auto_connect)
  {
    LOG_WARNING_CAT(HTTP_CAT, "Auto connect attempt to " << m_server_host << ":" << m_server_port << " disabled");
    return false;
  }
  LOG_DEBUG_CAT(HTTP_CAT, "Reconnecting...");
  if (!connect(timeout))
  {
    LOG_DEBUG_CAT(HTTP_CAT, "Failed to connect to " << m_server_host << ":" << m_server_port);
    return false;
  }
  return true;
}

template <typename T>
bool http_simple_client_template<T>::invoke(boost::string_ref uri, boost::string_ref method, boost::string_ref body,
                                            std::chrono::milliseconds timeout, const http_response_info** response,
                                            const fields_list& fields)
{
  std::lock_guard<std::recursive_mutex> guard(m_lock);
  m_reply_lost = false;
  m_request_went_out = false;
  // A kept connection the server has closed since its last reply (a restarted daemon, an
  // idle timeout) is found before a byte of the request goes out on it.
  if (m_connection_used && is_connected() && m_transport.peer_left_idle())
  {
    LOG_DEBUG_CAT(HTTP_CAT, "The kept connection to " << m_server_host << ":" << m_server_port
                                                      << " was closed by the server, opening a new one");
    m_transport.disconnect();
  }
  if (!connect_if_needed(timeout))
    return false;

  bool bad_text = has_line_break(method) || has_line_break(uri) || has_line_break(m_server_host);
  for (const auto& field : fields)
    bad_text = bad_text || has_line_break(field.first) || has_line_break(field.second);
  if (bad_text)
  {
    LOG_ERROR_CAT(HTTP_CAT, "HTTP_CLIENT: line break in the request line or a header field, request refused");
    return false;
  }

  std::string req;
  req.reserve(2048);
  req.append(method.data(), method.size()).append(" ").append(uri.data(), uri.size()).append(" HTTP/1.1\r\n");
  // An IPv6 literal goes into Host in brackets (RFC 7230, 5.4; RFC 3986, 3.2.2).
  const bool ipv6_literal = m_server_host.find(':') != std::string::npos;
  req.append("Host: ").append(ipv6_literal ? "[" : "").append(m_server_host).append(ipv6_literal ? "]" : "").append("\r\n");
  req.append("Content-Length: ").append(std::to_string(body.size())).append("\r\n");
  for (const auto& field : fields)
    req.append(field.first).append(": ").append(field.second).append("\r\n");

  int retries = 0;
  bool sent_again = false;
  const std::size_t base_length = req.size();
  for (;;)
  {
    // After a challenge that closed the connection, or a request sent again.
    if (!connect_if_needed(timeout))
      return false;
    const auto auth_field = m_auth.get_auth_field(std::string_view(method.data(), method.size()),
                                                  std::string_view(uri.data(), uri.size()));
    if (auth_field)
    {
      if (auth_field->second.empty())
      {
        LOG_ERROR_CAT(HTTP_CAT, "HTTP_CLIENT: could not build the Authorization field, request not sent");
        return false;
      }
      req.append(auth_field->first).append(": ").append(auth_field->second).append("\r\n");
    }
    req.append("\r\n");

    const bool reused = m_connection_used;
    if (!m_transport.send(req, timeout) || (!body.empty() && !m_transport.send(body, timeout)))
    {
      // The server closed a kept connection before the request was all written: it cannot
      // have acted on it, so it goes once more on a new connection. Once written whole, a
      // request is never sent again here: the server may have acted on it.
      const bool ended_by_peer = m_transport.closed_by_peer();
      const bool send_again = reused && !sent_again && ended_by_peer;
      m_transport.disconnect();
      if (!send_again)
      {
        if (ended_by_peer)
          m_transport.exchange_broken_by_peer();
        LOG_ERROR_CAT(HTTP_CAT, "HTTP_CLIENT: Failed to SEND");
        return false;
      }
      LOG_DEBUG_CAT(HTTP_CAT, "The server closed the kept connection during the request, sending it again");
      sent_again = true;
      req.resize(base_length);
      continue;
    }

    m_response_info.clear();
    m_state = reading_header;
    m_reply_lost = true;
    m_request_went_out = true;
    if (!receive_reply(timeout))
      return false;
    m_reply_lost = false;
    m_connection_used = true;
    // The server speaks HTTP on this connection as it is: a plain fallback may stay.
    m_transport.exchange_completed();

    if (m_response_info.m_response_code != 401)
    {
      if (response)
        *response = std::addressof(m_response_info);
      return true;
    }

    // A refused login: the server did not act on the request.
    m_request_went_out = false;
    switch (m_auth.handle_401(m_response_info))
    {
      case http_client_auth::success:
        break;
      case http_client_auth::bad_password:
        retries = 2;
        break;
      default:
      case http_client_auth::parse_failure:
        LOG_ERROR_CAT(HTTP_CAT, "Bad server response for authentication");
        return false;
    }
    req.resize(base_length);
    if (retries == 0)
    {
      retries = 1;
      continue;
    }
    LOG_ERROR_CAT(HTTP_CAT, "Client has incorrect username/password for server requiring authentication");
    return false;
  }
}

template <typename T>
bool http_simple_client_template<T>::receive_reply(std::chrono::milliseconds timeout)
{
  std::string buffer;
  bool need_more = true;
  bool cancelled = false;
  m_body_received = 0;
  m_reply_not_http = false;
  // Bytes a failed exchange left behind must not stand before the next body.
  m_chunk_buffer.clear();
  for (bool go_on = true; go_on;)
  {
    if (need_more)
    {
      if (!m_transport.recv(buffer, timeout))
      {
        LOG_ERROR_CAT(HTTP_CAT, "Unexpected recv fail");
        m_state = failed;
        break;
      }
      if (buffer.empty() && m_state != reading_body_until_close)
      {
        m_state = failed;
        break;
      }
      need_more = false;
    }
    switch (m_state)
    {
      case reading_header:
        go_on = handle_header(buffer, need_more);
        cancelled = m_state == done && !go_on;
        break;
      case reading_body_with_length:
        go_on = handle_body_with_length(buffer, need_more);
        cancelled = !go_on && m_state == done && m_len_in_remain != 0;
        break;
      case reading_body_until_close:
        go_on = handle_body_until_close(buffer, need_more);
        break;
      case reading_chunked_body:
        go_on = handle_chunked_body(buffer, need_more);
        break;
      case done:
      case failed:
      default:
        go_on = false;
        break;
    }
  }
  m_header_buffer.clear();
  if (m_state == failed)
  {
    LOG_TRACE_CAT(HTTP_CAT, "Returning false because of wrong state machine. state: " << static_cast<int>(m_state));
    // Not a timeout nor a reply too large or out of step: the peer left before a whole reply,
    // or speaks no HTTP.
    if (m_transport.closed_by_peer() || m_reply_not_http)
      m_transport.exchange_broken_by_peer();
    // The rest of a broken reply would be read as the next reply.
    m_transport.disconnect();
    return false;
  }
  if (cancelled || (!m_response_info.m_header_info.m_connection.empty() &&
                    iequals_ascii(m_response_info.m_header_info.m_connection, "close")))
    disconnect();
  return true;
}

template <typename T>
bool http_simple_client_template<T>::handle_header(std::string& buffer, bool& need_more)
{
  m_header_buffer += buffer;
  buffer.clear();
  // Known from the first bytes: a peer that answers in another protocol may never send the
  // blank line an HTTP header ends with.
  static const std::string status_start = "HTTP/";
  if (m_header_buffer.compare(0, status_start.size(), status_start, 0, m_header_buffer.size()) != 0)
  {
    LOG_ERROR_CAT(HTTP_CAT, "The reply is not HTTP");
    m_reply_not_http = true;
    m_state = failed;
    return false;
  }
  const std::size_t end = m_header_buffer.find("\r\n\r\n");
  if (end == std::string::npos)
  {
    if (m_header_buffer.size() > max_header_size)
    {
      LOG_ERROR_CAT(HTTP_CAT, "HTTP reply header larger than " << max_header_size << " bytes");
      m_state = failed;
      return false;
    }
    need_more = true;
    return true;
  }
  if (end + 4 > max_header_size)
  {
    LOG_ERROR_CAT(HTTP_CAT, "HTTP reply header larger than " << max_header_size << " bytes");
    m_state = failed;
    return false;
  }
  buffer = m_header_buffer.substr(end + 4);
  m_header_buffer.resize(end + 4);
  if (!analyze_header())
  {
    m_state = failed;
    return false;
  }
  if (!on_header(m_response_info))
  {
    LOG_DEBUG_CAT(HTTP_CAT, "Connection cancelled by on_header");
    m_state = done;
    return false;
  }
  m_header_buffer.clear();
  if (buffer.empty() && m_state != done && m_state != failed)
    need_more = true;
  return true;
}

template <typename T>
bool http_simple_client_template<T>::analyze_header()
{
  m_response_info.clear();
  // Status line.
  {
    const std::string& h = m_header_buffer;
    const char* const begin = h.c_str();
    const char* p = begin;
    const auto invalid = [&](bool with_ptr, const char* dot) {
      if (with_ptr)
        LOG_ERROR_CAT(HTTP_CAT, "Invalid first response line: " << h << ", ptr: " << dot);
      else
        LOG_ERROR_CAT(HTTP_CAT, "Invalid first response line: " << h);
    };
    unsigned long number = 0;
    [&] {
      if (std::strncmp(p, "HTTP/", 5) != 0)
        return invalid(false, nullptr);
      p += 5;
      if (!read_number(p, number) || *p != '.')
        return invalid(false, nullptr);
      m_response_info.m_http_ver_major = static_cast<int>(number);
      const char* const dot = ++p;
      if (!read_number(p, number) || !is_blank(*p))
        return invalid(true, dot);
      m_response_info.m_http_ver_minor = static_cast<int>(number);
      while (is_blank(*p))
        ++p;
      if (!read_number(p, number) || number < 100 || number > 999 || !is_space(*p))
        return invalid(false, nullptr);
      m_response_info.m_response_code = static_cast<int>(number);
      while (*p && *p != '\r' && *p != '\n')
        ++p;
      if (*p == '\r')
      {
        if (p[1] != '\n')
          return invalid(false, nullptr);
        p += 2;
      }
      else if (*p == '\n')
        ++p;
      else
        return invalid(false, nullptr);
      m_header_buffer.erase(0, static_cast<std::size_t>(p - begin));
    }();
  }

  if (!parse_header_fields(m_header_buffer, m_response_info.m_header_info))
  {
    LOG_ERROR_CAT(HTTP_CAT, "http_stream_filter::analize_cached_reply_header_and_invoke_state(): failed to anilize reply header: "
                        << m_header_buffer);
    return false;
  }

  http_header_info& info = m_response_info.m_header_info;
  m_body_handler = std::make_shared<do_nothing_sub_handler>(this);
  {
    boost::smatch m;
    if (boost::regex_search(info.m_content_encoding, m, compression_pattern(), boost::match_default))
      LOG_ERROR_CAT(HTTP_CAT, "GZIP encoding not supported");
  }

  m_body_length = 0;
  const bool length_valid = !info.m_content_length.empty() && parse_content_length(info.m_content_length, m_body_length);
  if (!length_valid)
    m_body_length = 0;

  const int code = m_response_info.m_response_code;
  if (m_body_length == 0 && (code == 204 || code == 304 || (code >= 100 && code <= 199)))
  {
    m_state = done;
    return true;
  }
  if (!info.m_transfer_encoding.empty())
  {
    std::string& te = info.m_transfer_encoding;
    std::size_t b = 0, e = te.size();
    while (b < e && is_space(te[b]))
      ++b;
    while (e > b && is_space(te[e - 1]))
      --e;
    te = te.substr(b, e - b);
    if (iequals_ascii(te, "chunked"))
    {
      m_state = reading_chunked_body;
      m_chunk_state = chunk_head;
      return true;
    }
    LOG_ERROR_CAT(HTTP_CAT, "Wrong Transfer-Encoding:" << te);
    m_state = failed;
    return false;
  }
  if (!info.m_content_length.empty())
  {
    if (!length_valid)
    {
      LOG_ERROR_CAT(HTTP_CAT, "http_stream_filter::analize_cached_reply_header_and_invoke_state(): Failed to "
                        "get_len_from_content_lenght();, m_query_info.m_content_length="
                          << info.m_content_length);
      m_state = failed;
      return false;
    }
    if (m_body_length == 0)
      m_state = done;
    else if (m_body_length > max_body_size)
    {
      LOG_ERROR_CAT(HTTP_CAT, "HTTP reply body of " << m_body_length << " bytes is larger than " << max_body_size);
      m_state = failed;
      return false;
    }
    else
    {
      m_len_in_remain = m_body_length;
      m_state = reading_body_with_length;
    }
    return true;
  }
  boost::smatch m;
  if (!info.m_connection.empty() && boost::regex_search(info.m_connection, m, close_pattern(), boost::match_default))
  {
    m_state = reading_body_until_close;
    return true;
  }
  if (boost::regex_search(info.m_content_type, m, multipart_pattern(), boost::match_default))
  {
    m_state = failed;
    LOG_ERROR_CAT(HTTP_CAT, "Unsupported MULTIPART BODY.");
    return false;
  }
  m_state = failed;
  LOG_ERROR_CAT(HTTP_CAT, "Undefined transfer type, consider http_body_transfer_connection_close method. header: "
                      << m_header_buffer);
  return false;
}

template <typename T>
bool http_simple_client_template<T>::deliver(std::string& piece)
{
  m_body_received += piece.size();
  return m_body_handler->update_in(piece);
}

template <typename T>
bool http_simple_client_template<T>::handle_body_with_length(std::string& buffer, bool& need_more)
{
  if (buffer.size() > m_len_in_remain)
  {
    // More than announced: the stream is out of step with the replies.
    LOG_ERROR_CAT(HTTP_CAT, "m_len_in_remain >= recv_buff.size()");
    m_state = failed;
    return false;
  }
  m_len_in_remain -= buffer.size();
  if (!deliver(buffer))
  {
    m_state = done;
    return false;
  }
  buffer.clear();
  if (m_len_in_remain == 0)
    m_state = done;
  else
    need_more = true;
  return true;
}

template <typename T>
bool http_simple_client_template<T>::handle_body_until_close(std::string& buffer, bool& need_more)
{
  if (buffer.empty())
  {
    m_state = done;
    return true;
  }
  if (m_body_received + buffer.size() > max_body_size)
  {
    LOG_ERROR_CAT(HTTP_CAT, "HTTP reply body larger than " << max_body_size << " bytes");
    m_state = failed;
    return false;
  }
  deliver(buffer);
  buffer.clear();
  need_more = true;
  return true;
}

template <typename T>
bool http_simple_client_template<T>::handle_chunked_body(std::string& buffer, bool& need_more)
{
  m_chunk_buffer += buffer;
  buffer.clear();
  const auto head_failure = [&] {
    LOG_ERROR_CAT(HTTP_CAT, "http_stream_filter::handle_chunked(*) Failed to get length from chunked head:" << m_chunk_buffer);
    m_state = failed;
    return false;
  };
  while (!m_chunk_buffer.empty())
  {
    if (m_chunk_state == chunk_head)
    {
      if (m_chunk_buffer[0] == '\n')
      {
        m_chunk_buffer.erase(0, 1);
        continue;
      }
      if (m_chunk_buffer[0] == '\r')
      {
        m_chunk_buffer.erase(0, m_chunk_buffer.size() > 1 && m_chunk_buffer[1] == '\n' ? 2 : 1);
        continue;
      }
      std::size_t digits = 0, lf = std::string::npos;
      for (std::size_t i = 0; i < m_chunk_buffer.size(); ++i)
      {
        const char c = m_chunk_buffer[i];
        if (c == '\n')
        {
          lf = i;
          break;
        }
        if (std::isxdigit(static_cast<unsigned char>(c)))
          ++digits;
        else if (c != ' ' && c != '\r')
          return head_failure();
      }
      if (lf == std::string::npos)
      {
        if (m_chunk_buffer.size() > 4096)
          return head_failure(); // a size line has no business being this long
        need_more = true;
        return true;
      }
      std::size_t i = 0;
      const std::string head = m_chunk_buffer.substr(0, digits);
      while (i < head.size() && is_space(head[i]))
        ++i;
      std::uint64_t size = 0;
      std::size_t read = 0;
      for (; i < head.size() && std::isxdigit(static_cast<unsigned char>(head[i])); ++i, ++read)
      {
        if (size >> 60)
          return head_failure();
        const char c = head[i];
        size = (size << 4) | static_cast<std::uint64_t>(is_digit(c) ? c - '0' : (c | 0x20) - 'a' + 10);
      }
      if (read == 0)
        return head_failure();
      if (size != 0)
      {
        if (m_body_received + size > max_body_size)
        {
          LOG_ERROR_CAT(HTTP_CAT, "HTTP reply body larger than " << max_body_size << " bytes");
          m_state = failed;
          return false;
        }
        m_len_in_remain = size;
        m_chunk_buffer.erase(0, lf + 1);
        m_chunk_state = chunk_body;
        continue;
      }
      std::size_t j = lf + 1;
      while (j < m_chunk_buffer.size() && m_chunk_buffer[j] == '\r')
        ++j;
      if (j == m_chunk_buffer.size())
      {
        need_more = true;
        return true;
      }
      if (m_chunk_buffer[j] != '\n')
      {
        LOG_ERROR_CAT(HTTP_CAT, "http_stream_filter: Wrong last chunk terminator");
        return head_failure();
      }
      m_chunk_buffer.erase(0, j + 1);
      m_state = done;
      return true;
    }
    std::string piece;
    if (m_len_in_remain >= m_chunk_buffer.size())
    {
      piece.swap(m_chunk_buffer);
      m_len_in_remain -= piece.size();
    }
    else
    {
      piece = m_chunk_buffer.substr(0, m_len_in_remain);
      m_chunk_buffer.erase(0, m_len_in_remain);
      m_len_in_remain = 0;
    }
    if (!deliver(piece))
    {
      m_state = failed;
      return false;
    }
    if (m_len_in_remain == 0)
      m_chunk_state = chunk_head;
  }
  need_more = true;
  return true;
}

} // namespace http
} // namespace net_utils
} // namespace orvik
