#include "zurezudozaza/lines/csv_row.h"

#include <algorithm>

namespace zazorededa {

std::string fit_column(const std::string& text, std::size_t width, bool cut)
{
  if (cut && text.size() > width)
    return text.substr(0, width);
  if (text.size() >= width)
    return text;
  return std::string(width - text.size(), ' ') + text;
}

std::string csv_field(const std::string& text, bool always_quoted)
{
  if (!always_quoted && text.find_first_of(",\"\r\n") == std::string::npos)
    return text;
  std::string quoted = "\"";
  for (const char c : text)
  {
    if (c == '"')
      quoted += '"';
    quoted += c;
  }
  quoted += '"';
  return quoted;
}

std::string csv_line(const std::vector<csv_column>& columns, const std::vector<std::string>& fields)
{
  std::string line;
  const std::size_t count = std::max(columns.size(), fields.size());
  for (std::size_t i = 0; i < count; ++i)
  {
    if (i > 0)
      line += ',';
    const std::string text = i < fields.size() ? fields[i] : std::string();
    if (i >= columns.size())
    {
      line += csv_field(text, false);
      continue;
    }
    const csv_column& column = columns[i];
    line += csv_field(column.width == 0 ? text : fit_column(text, column.width, column.cut), column.always_quoted);
  }
  line += '\n';
  return line;
}

} // namespace zazorededa
