#include "orvik/input_line_buffer.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iostream>

#include "orvik/memwipe.h"

namespace orvik {

namespace {
// How long a wait sleeps in poll before it asks again whether to give up.
constexpr int LOOK_AGAIN_MS = 100;
// Bytes one read takes at most.
constexpr std::size_t READ_CHUNK = 4096;
} // namespace

input_line_buffer::input_line_buffer(int fd) : m_fd(fd) {}

input_line_buffer::~input_line_buffer() = default;

bool input_line_buffer::read_some()
{
  if (m_at_end)
    return false;
  for (;;)
  {
    struct pollfd p = {m_fd, POLLIN, 0};
    const int ready = ::poll(&p, 1, 0);
    if (ready < 0 && errno == EINTR)
      continue;
    if (ready <= 0)
      return false;
    // Readable: the read returns what is there, or the end, at once.
    char chunk[READ_CHUNK];
    const ssize_t n = ::read(m_fd, chunk, sizeof chunk);
    if (n > 0)
    {
      m_held.append(chunk, std::size_t(n));
      memwipe(chunk, std::size_t(n));
      return true;
    }
    if (n < 0 && errno == EINTR)
      continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
      return false;
    // The end of input, or an error after which nothing more will come.
    m_at_end = true;
    return true;
  }
}

bool input_line_buffer::entry_held(const char* ends, std::size_t longest, std::size_t& length, bool& has_end)
{
  // Reads only as far as the entry needs: a long input stays in the descriptor.
  while (!entry_ready(ends, longest, length, has_end))
  {
    if (!read_some())
      return false;
  }
  return true;
}

bool input_line_buffer::entry_ready(const char* ends, std::size_t longest, std::size_t& length, bool& has_end) const
{
  const std::size_t held = m_held.size();
  const std::size_t within = held < longest ? held : longest;
  const char* const bytes = m_held.data();
  for (std::size_t i = 0; i < within; ++i)
  {
    if (bytes[i] != '\0' && std::strchr(ends, bytes[i]) != nullptr)
    {
      length = i;
      has_end = true;
      return true;
    }
  }
  has_end = false;
  if (held >= longest)
  {
    length = longest;
    return true;
  }
  length = held;
  return m_at_end;
}

void input_line_buffer::drop_front(std::size_t n)
{
  const std::size_t held = m_held.size();
  char* const bytes = m_held.data();
  if (n < held)
    std::memmove(bytes, bytes + n, held - n);
  // Shrinking wipes the bytes cut off.
  m_held.resize(held - n);
}

template <typename Text>
line_take input_line_buffer::take_into(Text& out, const char* ends, std::size_t longest)
{
  const tools::checked_lock_guard<std::mutex> lock(m_mutex);
  std::size_t length = 0;
  bool has_end = false;
  if (!entry_held(ends, longest, length, has_end))
    return line_take::none;
  const bool whole = has_end || length == longest;
  if (!whole && length == 0)
    return line_take::ended;
  out.clear();
  out.append(m_held.data(), length);
  drop_front(length + (has_end ? 1 : 0));
  return whole ? line_take::entry : line_take::rest;
}

line_take input_line_buffer::take(std::string& out, const char* ends, std::size_t longest)
{
  return take_into(out, ends, longest);
}

line_take input_line_buffer::take(wipeable_string& out, const char* ends, std::size_t longest)
{
  return take_into(out, ends, longest);
}

bool input_line_buffer::wait_ready(const std::function<bool()>& give_up, int wake_fd, const char* ends,
                                   std::size_t longest)
{
  for (;;)
  {
    if (give_up())
      return false;
    {
      const tools::checked_lock_guard<std::mutex> lock(m_mutex);
      std::size_t length = 0;
      bool has_end = false;
      if (entry_held(ends, longest, length, has_end))
        return true;
    }
    struct pollfd p[2] = {{m_fd, POLLIN, 0}, {wake_fd, POLLIN, 0}};
    const int r = ::poll(p, wake_fd >= 0 ? 2 : 1, LOOK_AGAIN_MS);
    // A wake that gave no reason to stop is not watched again in this wait: it stays readable.
    if (r > 0 && wake_fd >= 0 && p[1].revents != 0 && !give_up())
      wake_fd = -1;
  }
}

void input_line_buffer::put_back(const std::string& text)
{
  const tools::checked_lock_guard<std::mutex> lock(m_mutex);
  wipeable_string joined;
  joined.reserve(text.size() + m_held.size());
  joined.append(text.data(), text.size());
  joined.append(m_held.data(), m_held.size());
  m_held = std::move(joined);
}

void input_line_buffer::forget()
{
  const tools::checked_lock_guard<std::mutex> lock(m_mutex);
  m_held.clear();
  m_at_end = false;
}

input_line_buffer::int_type input_line_buffer::first_byte(bool remove)
{
  for (;;)
  {
    {
      const tools::checked_lock_guard<std::mutex> lock(m_mutex);
      if (m_held.empty())
        read_some();
      if (!m_held.empty())
      {
        const int_type c = traits_type::to_int_type(m_held.data()[0]);
        if (remove)
          drop_front(1);
        return c;
      }
      if (m_at_end)
        return traits_type::eof();
    }
    struct pollfd p = {m_fd, POLLIN, 0};
    ::poll(&p, 1, -1);
  }
}

input_line_buffer::int_type input_line_buffer::underflow()
{
  return first_byte(false);
}

input_line_buffer::int_type input_line_buffer::uflow()
{
  return first_byte(true);
}

std::streamsize input_line_buffer::showmanyc()
{
  const tools::checked_lock_guard<std::mutex> lock(m_mutex);
  if (m_held.empty())
    read_some();
  if (m_held.empty())
    return m_at_end ? -1 : 0;
  return std::streamsize(m_held.size());
}

input_line_buffer::int_type input_line_buffer::pbackfail(int_type c)
{
  // Which byte came before is not kept: only a byte given back can go back.
  if (traits_type::eq_int_type(c, traits_type::eof()))
    return traits_type::eof();
  put_back(std::string(1, traits_type::to_char_type(c)));
  return c;
}

namespace {
// std::cin's own buffer, taken before main, before a test could put a stream of its own there.
std::streambuf* const cin_first_buffer = std::cin.rdbuf();
// Held while std::cin's buffer is looked at and swapped.
tools::checked_mutex<std::mutex> cin_swap_mutex;

input_line_buffer& standard_input_lines_locked() REQUIRES(cin_swap_mutex)
{
  // Never destroyed: a reader may still take from it while static objects are torn down.
  static input_line_buffer* const lines = new input_line_buffer(STDIN_FILENO);
  if (std::cin.rdbuf() == cin_first_buffer)
    std::cin.rdbuf(lines);
  return *lines;
}
} // namespace

input_line_buffer& standard_input_lines()
{
  const tools::checked_lock_guard<std::mutex> lock(cin_swap_mutex);
  return standard_input_lines_locked();
}

bool cin_reads_standard_input()
{
  const tools::checked_lock_guard<std::mutex> lock(cin_swap_mutex);
  return std::cin.rdbuf() == &standard_input_lines_locked();
}

} // namespace orvik
