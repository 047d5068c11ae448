#include "daemon_standin/http_request_reader.h"

#include <cstdint>

namespace daemon_standin {

namespace {

char lower(char c) noexcept { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

bool is_tchar(unsigned char c) noexcept
{
  if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))
    return true;
  switch (c)
  {
  case '!': case '#': case '$': case '%': case '&': case '\'': case '*': case '+':
  case '-': case '.': case '^': case '_': case '`': case '|': case '~':
    return true;
  default:
    return false;
  }
}

bool is_token(std::string_view s) noexcept
{
  if (s.empty())
    return false;
  for (unsigned char c : s)
    if (!is_tchar(c))
      return false;
  return true;
}

std::string_view trim(std::string_view s) noexcept
{
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
    s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t'))
    s.remove_suffix(1);
  return s;
}

int hex_digit(char c) noexcept
{
  if (c >= '0' && c <= '9')
    return c - '0';
  c = lower(c);
  if (c >= 'a' && c <= 'f')
    return c - 'a' + 10;
  return -1;
}

using status = http_request_reader::status;

// Parses the request line and header fields of head (without the blank line).
bool parse_head(std::string_view head, http_request& out)
{
  std::size_t eol = head.find("\r\n");
  const std::string_view line = head.substr(0, eol);
  head = eol == std::string_view::npos ? std::string_view() : head.substr(eol + 2);

  const std::size_t sp1 = line.find(' ');
  if (sp1 == std::string_view::npos)
    return false;
  const std::size_t sp2 = line.find(' ', sp1 + 1);
  if (sp2 == std::string_view::npos || line.find(' ', sp2 + 1) != std::string_view::npos)
    return false;
  const std::string_view method = line.substr(0, sp1);
  const std::string_view target = line.substr(sp1 + 1, sp2 - sp1 - 1);
  const std::string_view version = line.substr(sp2 + 1);
  if (!is_token(method) || target.empty())
    return false;
  for (unsigned char c : target)
    if (c <= 0x20 || c == 0x7f)
      return false;
  if (version == "HTTP/1.1")
    out.version_minor = 1;
  else if (version == "HTTP/1.0")
    out.version_minor = 0;
  else
    return false;
  out.method.assign(method);
  out.target.assign(target);

  while (!head.empty())
  {
    eol = head.find("\r\n");
    const std::string_view field = head.substr(0, eol);
    head = eol == std::string_view::npos ? std::string_view() : head.substr(eol + 2);
    const std::size_t colon = field.find(':');
    // A missing colon, a space before it or a folded line are all refused.
    if (colon == std::string_view::npos || !is_token(field.substr(0, colon)))
      return false;
    const std::string_view value = trim(field.substr(colon + 1));
    for (unsigned char c : value)
      if ((c < 0x20 && c != '\t') || c == 0x7f)
        return false;
    out.headers.emplace_back(std::string(field.substr(0, colon)), std::string(value));
  }
  return true;
}

// Decodes a chunked body starting at pos; need_more when it is not all there.
status read_chunked(const std::string& buf, std::size_t pos, std::string& body, std::size_t& end)
{
  body.clear();
  for (;;)
  {
    const std::size_t eol = buf.find("\r\n", pos);
    if (eol == std::string::npos)
      return buf.size() - pos > 1024 ? status::bad_request : status::need_more;
    std::string_view size_line(buf.data() + pos, eol - pos);
    const std::size_t ext = size_line.find(';');
    if (ext != std::string_view::npos)
      size_line = size_line.substr(0, ext);
    size_line = trim(size_line);
    if (size_line.empty() || size_line.size() > 16)
      return status::bad_request;
    std::uint64_t size = 0;
    for (char c : size_line)
    {
      const int d = hex_digit(c);
      if (d < 0)
        return status::bad_request;
      size = size * 16 + std::uint64_t(d);
    }
    pos = eol + 2;
    if (size == 0)
    {
      // Trailer fields up to the blank line; their content is not kept.
      for (;;)
      {
        const std::size_t t = buf.find("\r\n", pos);
        if (t == std::string::npos)
          return buf.size() - pos > http_request_reader::max_head_size ? status::too_large : status::need_more;
        if (t == pos)
        {
          end = t + 2;
          return status::complete;
        }
        pos = t + 2;
      }
    }
    if (size > http_request_reader::max_body_size - body.size())
      return status::too_large;
    if (buf.size() - pos < size + 2)
      return status::need_more;
    if (buf.compare(pos + size, 2, "\r\n") != 0)
      return status::bad_request;
    body.append(buf, pos, size);
    pos += size + 2;
  }
}

} // namespace

bool iequals(std::string_view a, std::string_view b) noexcept
{
  if (a.size() != b.size())
    return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (lower(a[i]) != lower(b[i]))
      return false;
  return true;
}

const std::string* http_request::header(std::string_view name) const
{
  for (const auto& h : headers)
    if (iequals(h.first, name))
      return &h.second;
  return nullptr;
}

bool http_request::keep_alive() const
{
  const std::string* c = header("Connection");
  if (version_minor == 0)
    return c && iequals(*c, "keep-alive");
  return !c || !iequals(*c, "close");
}

http_request_reader::status http_request_reader::next(http_request& out)
{
  // Blank lines ahead of a request line are tolerated.
  std::size_t start = 0;
  while (m_buffer.size() - start >= 2 && m_buffer.compare(start, 2, "\r\n") == 0)
    start += 2;
  const std::size_t head_end = m_buffer.find("\r\n\r\n", start);
  if (head_end == std::string::npos)
  {
    // Refuse bytes that can never start a request line at once, rather than wait for a
    // blank line that will not come: a TLS hello sent to this plain server must fail the
    // client's handshake now, not at its timeout.
    for (std::size_t i = start; i < m_buffer.size() && m_buffer[i] != ' '; ++i)
      if (!is_tchar(static_cast<unsigned char>(m_buffer[i])) &&
          !(i == start && m_buffer[i] == '\r' && i + 1 == m_buffer.size()))
        return status::bad_request;
    return m_buffer.size() - start > max_head_size ? status::too_large : status::need_more;
  }
  if (head_end - start > max_head_size)
    return status::too_large;

  http_request request;
  if (!parse_head(std::string_view(m_buffer).substr(start, head_end - start), request))
    return status::bad_request;
  const std::size_t body_start = head_end + 4;

  bool has_length = false;
  std::uint64_t length = 0;
  bool chunked = false;
  for (const auto& h : request.headers)
  {
    if (iequals(h.first, "Content-Length"))
    {
      if (h.second.empty() || h.second.size() > 19)
        return h.second.empty() ? status::bad_request : status::too_large;
      std::uint64_t v = 0;
      for (char c : h.second)
      {
        if (c < '0' || c > '9')
          return status::bad_request;
        v = v * 10 + std::uint64_t(c - '0');
      }
      if (has_length && v != length)
        return status::bad_request;
      has_length = true;
      length = v;
    }
    else if (iequals(h.first, "Transfer-Encoding"))
    {
      if (chunked || !iequals(h.second, "chunked"))
        return status::bad_request;
      chunked = true;
    }
  }
  if (chunked && has_length)
    return status::bad_request;

  std::size_t end = body_start;
  if (chunked)
  {
    const status s = read_chunked(m_buffer, body_start, request.body, end);
    if (s != status::complete)
      return s;
  }
  else if (has_length)
  {
    if (length > max_body_size)
      return status::too_large;
    if (m_buffer.size() - body_start < length)
      return status::need_more;
    request.body.assign(m_buffer, body_start, std::size_t(length));
    end = body_start + std::size_t(length);
  }

  m_buffer.erase(0, end);
  // A large request leaves no large buffer behind for the rest of the connection.
  if (m_buffer.capacity() > 1024 * 1024 && m_buffer.size() < m_buffer.capacity() / 4)
    std::string(m_buffer).swap(m_buffer);
  out = std::move(request);
  return status::complete;
}

} // namespace daemon_standin
