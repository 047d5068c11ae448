#include "common/notify.h"

#include <cstdarg>
#include <stdexcept>

#include "common/spawn.h"
#include "orvik/file_io_utils.h"
#include "orvik/log.h"

#define NOTIFY_CAT "notify"

namespace tools {

namespace {

std::vector<std::string> split_spec(const std::string& spec)
{
  std::vector<std::string> tokens(1);
  bool in_sep = false;
  for (const char c : spec)
  {
    if (c == ' ' || c == '\t')
    {
      in_sep = true;
      continue;
    }
    if (in_sep)
    {
      tokens.emplace_back();
      in_sep = false;
    }
    tokens.back() += c;
  }
  if (in_sep)
    tokens.emplace_back();
  return tokens;
}

// Left to right, without overlap; the inserted value is not searched again.
void replace_all(std::string& s, const std::string& tag, const std::string& value)
{
  if (tag.empty())
    return;
  std::size_t pos = 0;
  while ((pos = s.find(tag, pos)) != std::string::npos)
  {
    s.replace(pos, tag.size(), value);
    pos += value.size();
  }
}

} // namespace

Notify::Notify(const char* spec)
{
  if (!spec)
  {
    LOG_ERROR_CAT(NOTIFY_CAT, "Null spec");
    throw std::runtime_error("Null spec");
  }
  const std::string text(spec);
  m_args = split_spec(text);
  if (text.find_first_of("'\"\\") != std::string::npos)
    LOG_WARNING_CAT(NOTIFY_CAT, "A notification spec contains a quote or backslash: note that these are handled "
                          "verbatim, which may not be the intent");
  m_filename = m_args.front();
  if (!orvik::file_io_utils::is_file_exist(m_filename))
  {
    LOG_ERROR_CAT(NOTIFY_CAT, "File not found: " << m_filename);
    throw std::runtime_error("File not found: " + m_filename);
  }
}

int Notify::notify(const char* tag, const char* value, ...) const
{
  std::vector<std::string> args = m_args;
  auto apply = [&args](const char* t, const char* v) {
    const std::string tag_text(t), value_text(v ? v : "");
    for (auto& arg : args)
      replace_all(arg, tag_text, value_text);
  };
  apply(tag, value);

  va_list ap;
  va_start(ap, value);
  while (const char* next_tag = va_arg(ap, const char*))
  {
    const char* next_value = va_arg(ap, const char*);
    apply(next_tag, next_value);
  }
  va_end(ap);

  return tools::spawn(m_filename.c_str(), args, false);
}

} // namespace tools
