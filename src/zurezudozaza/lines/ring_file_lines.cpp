#include "zurezudozaza/lines/ring_file_lines.h"

#include <cctype>
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "orvik/hex.h"
#include "orvik/span.h"
#include "zurezudozaza/simple_wallet.h"

namespace zazorededa {

bool buffered_line_reader::next(std::string& line)
{
  while (true)
  {
    line.clear();
    const std::size_t room = m_buffer_size > 1 ? m_buffer_size - 1 : 1;
    char c = 0;
    bool got_any = false;
    while (line.size() < room && m_in.get(c))
    {
      got_any = true;
      line.push_back(c);
      if (c == '\n')
        break;
    }
    if (!got_any)
      return false;
    if (!line.empty() && line.back() == '\n')
      line.pop_back();
    if (!line.empty())
      return true;
  }
}

bool read_ring_line(const std::string& line, ring_line& out, std::string& error)
{
  out = ring_line{};
  // The scans below stop at a NUL as the C library's would.
  const char* text = line.c_str();
  const std::size_t size = std::strlen(text);
  char key_image_hex[65] = {0};
  char type[9] = {0};
  int type_start = 0;
  if (std::sscanf(text, "%64[abcdefABCDEF0123456789] %n%8s", key_image_hex, &type_start, type) < 2)
  {
    error = simple_wallet::tr("Invalid ring specification: ");
    return false;
  }
  if (std::strlen(key_image_hex) != 64 ||
      !orvik::from_hex::to_buffer(orvik::as_mut_byte_span(out.key_image), std::string(key_image_hex, 64)))
  {
    error = simple_wallet::tr("Invalid key image: ");
    return false;
  }
  std::size_t pos = std::size_t(type_start) + std::strlen(type);
  const bool followed_by_blank = pos < size && std::isspace(static_cast<unsigned char>(text[pos]));
  if ((std::strcmp(type, "absolute") != 0 && std::strcmp(type, "relative") != 0) || !followed_by_blank)
  {
    error = simple_wallet::tr("Invalid ring type, expected relative or abosolute: ");
    return false;
  }
  out.relative = std::strcmp(type, "relative") == 0;
  while (pos < size && std::isspace(static_cast<unsigned char>(text[pos])))
    ++pos;
  if (pos >= size)
  {
    error = simple_wallet::tr("Invalid ring: ");
    return false;
  }
  while (pos < size)
  {
    std::uint64_t index = 0;
    int used = 0;
    if (std::sscanf(text + pos, "%" SCNu64 " %n", &index, &used) != 1 || used <= 0)
    {
      error = simple_wallet::tr("Error reading line: ");
      return false;
    }
    out.ring.push_back(index);
    pos += std::size_t(used);
  }
  for (std::size_t i = 1; i < out.ring.size(); ++i)
  {
    if (!out.relative && out.ring[i] <= out.ring[i - 1])
    {
      error = simple_wallet::tr("Invalid absolute ring: ");
      return false;
    }
    if (out.relative && out.ring[i] == 0)
    {
      error = simple_wallet::tr("Invalid relative ring: ");
      return false;
    }
  }
  return true;
}

bool spent_list_reader::add_line(const std::string& line, std::string& error)
{
  const char* text = line.c_str();
  std::uint64_t first = 0;
  std::uint64_t second = 0;
  if (std::sscanf(text, "@%" SCNu64, &first) == 1)
  {
    m_amount = first;
    return true;
  }
  if (m_amount == no_amount)
  {
    error = simple_wallet::tr("First line is not an amount");
    return false;
  }
  std::uint64_t count = 0;
  if (std::sscanf(text, "%" SCNu64 "*%" SCNu64, &first, &second) == 2 && first + second >= first)
    count = second;
  else if (std::sscanf(text, "%" SCNu64, &first) == 1)
    count = 1;
  else
  {
    error = std::string(simple_wallet::tr("Invalid output: ")) + line;
    return false;
  }
  // A count is typed, not stored: without a cap a single line could ask for 2^64 outputs.
  if (count > max_outputs - m_outputs.size())
  {
    error = std::string(simple_wallet::tr("Invalid output: ")) + line;
    return false;
  }
  for (std::uint64_t i = 0; i < count; ++i)
    m_outputs.emplace_back(m_amount, first + i);
  return true;
}

} // namespace zazorededa
