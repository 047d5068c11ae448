#include "common/text_width.h"

#include <wchar.h>

#include <cstdint>

#include "orvik/log.h"

namespace tools {

namespace {

void append_utf8(std::string& out, std::uint32_t cp, int len)
{
  switch (len)
  {
    case 1:
      out += static_cast<char>(cp);
      break;
    case 2:
      out += static_cast<char>(0xc0 | (cp >> 6));
      out += static_cast<char>(0x80 | (cp & 0x3f));
      break;
    case 3:
      out += static_cast<char>(0xe0 | (cp >> 12));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3f));
      out += static_cast<char>(0x80 | (cp & 0x3f));
      break;
    default:
      out += static_cast<char>(0xf0 | (cp >> 18));
      out += static_cast<char>(0x80 | ((cp >> 12) & 0x3f));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3f));
      out += static_cast<char>(0x80 | (cp & 0x3f));
      break;
  }
}

// Splits at runs of sep; an empty leading or trailing piece is kept.
std::vector<std::string> split_merging(const std::string& text, char sep)
{
  std::vector<std::string> parts(1);
  bool in_sep = false;
  for (const char c : text)
  {
    if (c == sep)
    {
      in_sep = true;
      continue;
    }
    if (in_sep)
    {
      parts.emplace_back();
      in_sep = false;
    }
    parts.back() += c;
  }
  if (in_sep)
    parts.emplace_back();
  return parts;
}

} // namespace

std::pair<std::string, std::size_t> get_string_prefix_by_width(const std::string& text, std::size_t columns)
{
  std::string prefix;
  std::size_t width = 0;
  std::int32_t budget = static_cast<std::int32_t>(columns);
  const std::size_t n = text.size();
  std::size_t i = 0;
  while (i < n)
  {
    const std::uint8_t lead = static_cast<std::uint8_t>(text[i]);
    int len;
    std::uint32_t cp;
    if (lead < 0x80) { len = 1; cp = lead; }
    else if ((lead & 0xe0) == 0xc0) { len = 2; cp = lead & 0x1f; }
    else if ((lead & 0xf0) == 0xe0) { len = 3; cp = lead & 0x0f; }
    else if ((lead & 0xf8) == 0xf0) { len = 4; cp = lead & 0x07; }
    else { len = 0; cp = 0; }
    if (len == 0 || i + static_cast<std::size_t>(len) > n)
    {
      LOG_ERROR_CAT("util", "Invalid UTF-8");
      return {text, text.size()};
    }
    for (int k = 1; k < len; ++k)
      cp = (cp << 6) | (static_cast<std::uint8_t>(text[i + k]) & 0x3f);
    i += static_cast<std::size_t>(len);
    append_utf8(prefix, cp, len);
    const int w = ::wcwidth(static_cast<wchar_t>(cp));
    if (w > 0)
    {
      if (w > budget)
        break;
      width += static_cast<std::size_t>(w);
      budget -= w;
    }
  }
  return {prefix, width};
}

std::size_t get_string_width(const std::string& text)
{
  return get_string_prefix_by_width(text, 999999999).second;
}

std::vector<std::pair<std::string, std::size_t>> split_line_by_width(const std::string& line, std::size_t columns)
{
  std::vector<std::string> words = split_merging(line, ' ');
  for (std::size_t i = 0; i < words.size(); ++i)
  {
    const auto prefix = get_string_prefix_by_width(words[i], columns).first;
    if (prefix == words[i])
      continue;
    words[i] = words[i].substr(prefix.size());
    words.insert(words.begin() + static_cast<std::ptrdiff_t>(i), prefix);
  }

  std::vector<std::pair<std::string, std::size_t>> lines(1, {std::string(), 0});
  for (const auto& word : words)
  {
    const std::size_t w = get_string_width(word);
    const std::size_t l = get_string_width(lines.back().first);
    if (l > 0)
    {
      if (l + 1 + w > columns)
      {
        lines.emplace_back(std::string(), 0);
      }
      else
      {
        lines.back().first += ' ';
        ++lines.back().second;
      }
    }
    lines.back().first += word;
    lines.back().second += w;
  }
  return lines;
}

std::vector<std::pair<std::string, std::size_t>> split_string_by_width(const std::string& text, std::size_t columns)
{
  std::vector<std::pair<std::string, std::size_t>> result;
  for (const auto& piece : split_merging(text, '\n'))
  {
    auto lines = split_line_by_width(piece, columns);
    result.insert(result.end(), lines.begin(), lines.end());
  }
  return result;
}

} // namespace tools
