#include "common/scoped_message_writer.h"

#include <iostream>

namespace tools {

scoped_message_writer::scoped_message_writer(orvik::console_colors color, bool bright, const std::string& prefix,
                                             orvik::log::level log_level, bool log)
  : m_pending(true)
  , m_color(color)
  , m_bright(bright)
  , m_log_level(log_level)
  , m_log(log)
{
  m_stream << prefix;
}

scoped_message_writer::scoped_message_writer(scoped_message_writer&& rhs)
  : m_pending(rhs.m_pending)
  , m_stream(std::move(rhs.m_stream))
  , m_color(rhs.m_color)
  , m_bright(rhs.m_bright)
  , m_log_level(rhs.m_log_level)
  , m_log(rhs.m_log)
{
  rhs.m_pending = false;
}

scoped_message_writer::~scoped_message_writer()
{
  if (!m_pending)
    return;
  m_pending = false;
  const std::string text = m_stream.str();
  if (m_log)
    LOG_CAT_FILE_ONLY(m_log_level, "msgwriter", text);
  if (m_color != orvik::console_color_default)
  {
    orvik::set_console_color(m_color, m_bright);
    std::cout << text;
    orvik::reset_console_color();
  }
  else
  {
    std::cout << text;
  }
  std::cout << std::endl;
}

} // namespace tools
