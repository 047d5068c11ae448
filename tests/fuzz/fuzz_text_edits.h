// Edits of a known-good text driven by fuzz bytes, three bytes an edit: a position (two
// bytes, modulo the length) and a value (0 erases the character, 1 cuts the text there,
// any other value replaces the character). Reaches the deep checks of a reader that refuses
// almost every random text at its first byte.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

inline std::string fuzz_edited_text(std::string text, const std::uint8_t* data, std::size_t size)
{
  for (std::size_t at = 0; at + 3 <= size; at += 3)
  {
    if (text.empty())
      break;
    const std::size_t pos = (data[at] | (std::size_t(data[at + 1]) << 8)) % text.size();
    const std::uint8_t value = data[at + 2];
    if (value == 0)
      text.erase(pos, 1);
    else if (value == 1)
      text.resize(pos);
    else
      text[pos] = static_cast<char>(value);
  }
  return text;
}
