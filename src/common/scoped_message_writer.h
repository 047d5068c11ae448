// One console message per object: text streamed into the writer is printed as one
// line, in the writer's colour, when the object goes. The same text is first written
// to the log file only (category "msgwriter"), unless the writer was made for a
// secret (seed words, keys), whose text must never reach a log line.
#pragma once

#include <sstream>
#include <string>

#include "orvik/log.h"

namespace tools {

class scoped_message_writer
{
public:
  explicit scoped_message_writer(orvik::console_colors color = orvik::console_color_default, bool bright = false,
                                 const std::string& prefix = std::string(),
                                 orvik::log::level log_level = orvik::log::level_info, bool log = true);
  scoped_message_writer(scoped_message_writer&& rhs);
  scoped_message_writer(const scoped_message_writer&) = delete;
  scoped_message_writer& operator=(const scoped_message_writer&) = delete;
  scoped_message_writer& operator=(scoped_message_writer&&) = delete;
  ~scoped_message_writer();

  template <typename T>
  std::ostream& operator<<(const T& val)
  {
    m_stream << val;
    return m_stream;
  }

private:
  bool m_pending;
  std::stringstream m_stream;
  orvik::console_colors m_color;
  bool m_bright;
  orvik::log::level m_log_level;
  bool m_log;
};

inline scoped_message_writer msg_writer(orvik::console_colors color = orvik::console_color_default)
{
  return scoped_message_writer(color, false, std::string(), orvik::log::level_info);
}

// For text that holds a secret: printed, never logged.
inline scoped_message_writer secret_msg_writer(orvik::console_colors color = orvik::console_color_default,
                                               bool bright = false)
{
  return scoped_message_writer(color, bright, std::string(), orvik::log::level_info, false);
}

} // namespace tools
