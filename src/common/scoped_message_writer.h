// One console message per object: text streamed into the writer is printed as one
// line, in the writer's colour, when the object goes. The same text is first written
// to the log file only (category "msgwriter"), unless the writer was made for a
// secret (seed words, keys), whose text must never reach a log line.
//
// The text is collected in wiped storage (every byte given back to the allocator is
// zeroed first), since seeds and keys are printed through these writers.
#pragma once

#include <memory>
#include <ostream>
#include <streambuf>
#include <string>

#include "orvik/log.h"
#include "orvik/wipeable_string.h"

namespace tools {

namespace detail {

// Stream buffer that appends straight into a wipeable_string; it keeps no put area
// of its own, so no copy of the text lives anywhere else.
class wiped_text_buffer : public std::streambuf
{
public:
  const orvik::wipeable_string& text() const noexcept { return m_text; }

protected:
  int_type overflow(int_type c) override;
  std::streamsize xsputn(const char* s, std::streamsize n) override;

private:
  orvik::wipeable_string m_text;
};

} // namespace detail

class scoped_message_writer
{
public:
  explicit scoped_message_writer(orvik::console_colors color = orvik::console_color_default, bool bright = false,
                                 const std::string& prefix = std::string(),
                                 orvik::log::level log_level = orvik::log::level_info, bool log = true,
                                 bool show = true);
  scoped_message_writer(scoped_message_writer&& rhs) noexcept;
  scoped_message_writer(const scoped_message_writer&) = delete;
  scoped_message_writer& operator=(const scoped_message_writer&) = delete;
  scoped_message_writer& operator=(scoped_message_writer&&) = delete;
  ~scoped_message_writer();

  template <typename T>
  std::ostream& operator<<(const T& val)
  {
    m_message->stream << val;
    return m_message->stream;
  }

private:
  struct message
  {
    detail::wiped_text_buffer buffer;
    std::ostream stream{&buffer};
  };

  // Null once moved from: the moved-to writer prints the text.
  std::unique_ptr<message> m_message;
  orvik::console_colors m_color;
  bool m_bright;
  orvik::log::level m_log_level;
  bool m_log;
  // Off: the text goes to the log alone.
  bool m_show;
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
