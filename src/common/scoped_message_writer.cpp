#include "common/scoped_message_writer.h"

#include <iostream>

namespace tools {

namespace detail {

namespace {

// wipeable_string grows to exactly what is asked; doubling here keeps long texts
// linear while every old block is still wiped on the way.
void make_room(orvik::wipeable_string& text, std::size_t more)
{
  const std::size_t need = text.size() + more;
  if (need <= text.capacity())
    return;
  std::size_t cap = text.capacity() < 64 ? 64 : text.capacity();
  while (cap < need)
    cap *= 2;
  text.reserve(cap);
}

} // namespace

wiped_text_buffer::int_type wiped_text_buffer::overflow(int_type c)
{
  if (traits_type::eq_int_type(c, traits_type::eof()))
    return traits_type::not_eof(c);
  make_room(m_text, 1);
  m_text.push_back(traits_type::to_char_type(c));
  return c;
}

std::streamsize wiped_text_buffer::xsputn(const char* s, std::streamsize n)
{
  if (n <= 0)
    return 0;
  make_room(m_text, static_cast<std::size_t>(n));
  m_text.append(s, static_cast<std::size_t>(n));
  return n;
}

} // namespace detail

scoped_message_writer::scoped_message_writer(orvik::console_colors color, bool bright, const std::string& prefix,
                                             orvik::log::level log_level, bool log, bool show)
  : m_message(new message)
  , m_color(color)
  , m_bright(bright)
  , m_log_level(log_level)
  , m_log(log)
  , m_show(show)
{
  m_message->stream << prefix;
}

scoped_message_writer::scoped_message_writer(scoped_message_writer&& rhs) noexcept
  : m_message(std::move(rhs.m_message))
  , m_color(rhs.m_color)
  , m_bright(rhs.m_bright)
  , m_log_level(rhs.m_log_level)
  , m_log(rhs.m_log)
  , m_show(rhs.m_show)
{
}

scoped_message_writer::~scoped_message_writer()
{
  if (!m_message)
    return;
  const std::unique_ptr<message> done = std::move(m_message);
  const orvik::wipeable_string& text = done->buffer.text();
  if (m_log)
    LOG_CAT_FILE_ONLY(m_log_level, "msgwriter", std::string(text.data(), text.size()));
  if (!m_show)
    return;
  if (m_color != orvik::console_color_default)
  {
    orvik::set_console_color(m_color, m_bright);
    std::cout.write(text.data(), static_cast<std::streamsize>(text.size()));
    orvik::reset_console_color();
  }
  else
  {
    std::cout.write(text.data(), static_cast<std::streamsize>(text.size()));
  }
  std::cout << std::endl;
}

} // namespace tools
