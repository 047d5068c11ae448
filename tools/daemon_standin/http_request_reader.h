// Incremental reader of HTTP/1.1 requests as they arrive on a connection.
//
// Bytes are appended with feed(); next() reports whether a whole request is
// buffered and, if so, hands it out and drops its bytes, leaving what follows
// (a pipelined request) in place. Bodies are delimited by Content-Length or by
// chunked transfer coding; a request that is ambiguous about its length (both,
// or two different lengths) is refused, as are oversized heads and bodies.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace daemon_standin {

struct http_request
{
  std::string method;
  std::string target;
  int version_minor = 1; // HTTP/1.x
  std::vector<std::pair<std::string, std::string>> headers; // in order of arrival
  std::string body;

  // First header of that name (case-insensitive), or null.
  const std::string* header(std::string_view name) const;
  // HTTP/1.1 keeps the connection unless "close"; HTTP/1.0 only on "keep-alive".
  bool keep_alive() const;
};

class http_request_reader
{
public:
  enum class status { need_more, complete, bad_request, too_large };

  static constexpr std::size_t max_head_size = 64 * 1024;
  static constexpr std::size_t max_body_size = 64 * 1024 * 1024;

  void feed(const char* data, std::size_t size) { m_buffer.append(data, size); }

  // On complete, out holds the request; after bad_request or too_large the
  // connection cannot be resynchronised and must be closed.
  status next(http_request& out);

  std::size_t buffered() const noexcept { return m_buffer.size(); }

private:
  std::string m_buffer;
};

bool iequals(std::string_view a, std::string_view b) noexcept;

} // namespace daemon_standin
