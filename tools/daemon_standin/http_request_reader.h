// Incremental reader of HTTP/1.1 requests as they arrive on a connection.
//
// Bytes are appended with feed(); next() reports whether a whole request is
// buffered and, if so, hands it out and drops its bytes, leaving what follows
// (a pipelined request) in place. Bodies are delimited by Content-Length or by
// chunked transfer coding; a request that is ambiguous about its length (both,
// or two different lengths) is refused, as are oversized heads and bodies.
// Each byte fed is looked at a bounded number of times, however the request is
// cut into reads: a body of many tiny chunks costs time linear in its size.
#pragma once

#include <cstddef>
#include <cstdint>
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

  // Bytes fed and not yet handed out in a request (a request may have begun).
  std::size_t buffered() const noexcept { return m_buffer.size() - m_start + m_dropped; }

  // Bytes looked at, copied or moved so far: the reader's work, for tests.
  std::size_t examined() const noexcept { return m_examined; }

private:
  enum class stage { head, sized_body, chunk_size, chunk_data, chunk_data_end, trailer };

  status read_head();
  status read_chunks();
  // Index of the next CRLF at or after m_pos, or npos; what it looked at is not looked at again.
  std::size_t line_end();
  // Drops the decoded front of m_buffer once it outweighs what is left.
  void drop_decoded();

  std::string m_buffer;
  stage m_stage = stage::head;
  http_request m_pending;         // the request whose head was read
  std::size_t m_start = 0;        // where the request not yet handed out begins in m_buffer
  std::size_t m_pos = 0;          // next byte of m_buffer to decode
  std::size_t m_scanned = 0;      // m_buffer before this holds no CRLF past m_pos (searches resume here)
  std::size_t m_line_checked = 0; // request-line bytes already found to be token bytes
  std::size_t m_body_length = 0;  // Content-Length
  std::uint64_t m_chunk_left = 0; // data bytes of the current chunk still to come
  std::size_t m_dropped = 0;      // bytes of the current request already dropped from m_buffer
  std::size_t m_examined = 0;
};

bool iequals(std::string_view a, std::string_view b) noexcept;

} // namespace daemon_standin
