#include "daemon_standin/http_request_reader.h"

#include <algorithm>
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

// Value of a chunk-size line (extensions dropped); false when it is no hex number of 16 digits at most.
bool chunk_size_of(std::string_view line, std::uint64_t& size) noexcept
{
  const std::size_t ext = line.find(';');
  if (ext != std::string_view::npos)
    line = line.substr(0, ext);
  line = trim(line);
  if (line.empty() || line.size() > 16)
    return false;
  size = 0;
  for (char c : line)
  {
    const int d = hex_digit(c);
    if (d < 0)
      return false;
    size = size * 16 + std::uint64_t(d);
  }
  return true;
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

std::size_t http_request_reader::line_end()
{
  const std::size_t from = std::max(m_pos, m_scanned);
  const std::size_t eol = m_buffer.find("\r\n", from);
  const std::size_t stop = eol == std::string::npos ? m_buffer.size() : eol + 2;
  m_examined += stop - from;
  // A CR at the very end may pair with the next byte fed.
  m_scanned = eol == std::string::npos ? std::max(m_pos, m_buffer.empty() ? 0 : m_buffer.size() - 1) : stop;
  return eol;
}

http_request_reader::status http_request_reader::read_head()
{
  // Blank lines ahead of a request line are tolerated.
  while (m_buffer.size() - m_pos >= 2 && m_buffer.compare(m_pos, 2, "\r\n") == 0)
  {
    m_pos += 2;
    m_examined += 2;
  }
  const std::size_t from = std::max(m_pos, m_scanned);
  const std::size_t head_end = m_buffer.find("\r\n\r\n", from);
  if (head_end == std::string::npos)
  {
    m_examined += m_buffer.size() - from;
    // The blank line may begin in the last three bytes.
    m_scanned = std::max(m_pos, m_buffer.size() < 3 ? 0 : m_buffer.size() - 3);
    // Refuse bytes that can never start a request line at once, rather than wait for a
    // blank line that will not come: a TLS hello sent to this plain server must fail the
    // client's handshake now, not at its timeout.
    for (std::size_t i = std::max(m_pos, m_line_checked); i < m_buffer.size(); ++i)
    {
      ++m_examined;
      if (m_buffer[i] == ' ')
      {
        m_line_checked = std::string::npos;
        break;
      }
      if (!is_tchar(static_cast<unsigned char>(m_buffer[i])))
      {
        // A lone CR may still become a blank line; it is looked at again.
        if (i == m_pos && m_buffer[i] == '\r' && i + 1 == m_buffer.size())
          break;
        return status::bad_request;
      }
      m_line_checked = i + 1;
    }
    return m_buffer.size() - m_pos > max_head_size ? status::too_large : status::need_more;
  }
  m_examined += head_end + 4 - from;
  if (head_end - m_pos > max_head_size)
    return status::too_large;

  m_examined += head_end - m_pos;
  if (!parse_head(std::string_view(m_buffer).substr(m_pos, head_end - m_pos), m_pending))
    return status::bad_request;

  bool has_length = false;
  std::uint64_t length = 0;
  bool chunked = false;
  for (const auto& h : m_pending.headers)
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
  if (length > max_body_size)
    return status::too_large;

  m_pos = m_scanned = head_end + 4;
  m_body_length = std::size_t(length);
  m_stage = chunked ? stage::chunk_size : stage::sized_body;
  return status::complete;
}

http_request_reader::status http_request_reader::read_chunks()
{
  for (;;)
  {
    switch (m_stage)
    {
    case stage::chunk_size:
    {
      const std::size_t eol = line_end();
      if (eol == std::string::npos)
        return m_buffer.size() - m_pos > 1024 ? status::bad_request : status::need_more;
      std::uint64_t size = 0;
      if (!chunk_size_of(std::string_view(m_buffer).substr(m_pos, eol - m_pos), size))
        return status::bad_request;
      m_pos = eol + 2;
      if (size == 0)
      {
        m_stage = stage::trailer;
        break;
      }
      if (size > max_body_size - m_pending.body.size())
        return status::too_large;
      m_chunk_left = size;
      m_stage = stage::chunk_data;
      break;
    }
    case stage::chunk_data:
    {
      const std::size_t n = std::size_t(std::min<std::uint64_t>(m_chunk_left, m_buffer.size() - m_pos));
      m_pending.body.append(m_buffer, m_pos, n);
      m_examined += n;
      m_pos += n;
      m_chunk_left -= n;
      if (m_chunk_left)
        return status::need_more;
      m_stage = stage::chunk_data_end;
      break;
    }
    case stage::chunk_data_end:
      if (m_buffer.size() - m_pos < 2)
        return status::need_more;
      m_examined += 2;
      if (m_buffer.compare(m_pos, 2, "\r\n") != 0)
        return status::bad_request;
      m_pos += 2;
      m_stage = stage::chunk_size;
      break;
    case stage::trailer:
    {
      // Trailer fields up to the blank line; their content is not kept.
      const std::size_t eol = line_end();
      if (eol == std::string::npos)
        return m_buffer.size() - m_pos > max_head_size ? status::too_large : status::need_more;
      const bool blank = eol == m_pos;
      m_pos = eol + 2;
      if (blank)
        return status::complete;
      break;
    }
    default:
      return status::bad_request;
    }
  }
}

void http_request_reader::drop_decoded()
{
  // Only once the decoded front outweighs the rest, so that each byte is moved at most once over.
  if (m_pos == 0 || m_pos < m_buffer.size() - m_pos)
    return;
  m_examined += m_buffer.size() - m_pos;
  m_buffer.erase(0, m_pos);
  m_dropped += m_pos - m_start;
  m_start = 0;
  m_scanned = m_scanned > m_pos ? m_scanned - m_pos : 0;
  if (m_line_checked != std::string::npos)
    m_line_checked = m_line_checked > m_pos ? m_line_checked - m_pos : 0;
  m_pos = 0;
  // A large request leaves no large buffer behind for the rest of the connection.
  if (m_buffer.capacity() > 1024 * 1024 && m_buffer.size() < m_buffer.capacity() / 4)
  {
    m_examined += m_buffer.size();
    std::string(m_buffer).swap(m_buffer);
  }
}

http_request_reader::status http_request_reader::next(http_request& out)
{
  status s = status::complete;
  if (m_stage == stage::head)
    s = read_head();
  if (s == status::complete)
  {
    if (m_stage != stage::sized_body)
      s = read_chunks();
    else
    {
      // Into the body as it arrives: the buffer stays small, and a large body is not
      // held twice nor copied again once whole.
      const std::size_t n = std::min(m_body_length - m_pending.body.size(), m_buffer.size() - m_pos);
      m_pending.body.append(m_buffer, m_pos, n);
      m_examined += n;
      m_pos += n;
      if (m_pending.body.size() < m_body_length)
        s = status::need_more;
    }
  }
  if (s == status::complete)
  {
    out = std::move(m_pending);
    m_pending = http_request{};
    m_stage = stage::head;
    m_start = m_scanned = m_pos;
    m_line_checked = 0;
    m_dropped = 0;
    m_body_length = 0;
    m_chunk_left = 0;
  }
  if (s == status::complete || s == status::need_more)
    drop_decoded();
  return s;
}

} // namespace daemon_standin
