// Hex, Base64 and wipeable-string decoders against arbitrary text, with the
// round trips that must hold for whatever they accept.
#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

#include "orvik/hex.h"
#include "orvik/string_encoding.h"
#include "orvik/wipeable_string.h"

namespace {
void check(bool ok)
{
  if (!ok)
    std::abort();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  const std::string text(reinterpret_cast<const char*>(data), size);

  std::string bytes;
  if (orvik::from_hex::to_string(bytes, text))
  {
    std::string lower = text;
    for (auto& c : lower)
      c = static_cast<char>(c >= 'A' && c <= 'F' ? c - 'A' + 'a' : c);
    check(orvik::to_hex::string(orvik::strspan<std::uint8_t>(bytes)) == lower);
  }

  try
  {
    const std::vector<std::uint8_t> v = orvik::from_hex_locale::to_vector(text);
    check(v.size() * 2 <= text.size());
  }
  catch (const std::length_error&)
  {
  }
  catch (const std::range_error&)
  {
  }

  const std::string decoded = orvik::string_encoding::base64_decode(text);
  const std::string again = orvik::string_encoding::base64_encode(
    reinterpret_cast<const unsigned char*>(decoded.data()), decoded.size());
  check(orvik::string_encoding::base64_decode(again) == decoded);

  const orvik::wipeable_string w(text);
  std::vector<orvik::wipeable_string> words;
  w.split(words);
  std::size_t letters = 0;
  for (const auto& word : words)
  {
    check(!word.empty());
    letters += word.size();
  }
  check(letters <= w.size());
  orvik::wipeable_string t(w);
  t.trim();
  check(t.size() <= w.size());
  if (auto parsed = w.parse_hexstr())
    check(parsed->size() * 2 == w.size() && bytes.size() == parsed->size());
  return 0;
}
