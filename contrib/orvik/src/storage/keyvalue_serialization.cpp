#include <stdexcept>

#include "orvik/serialization/keyvalue_serialization_overloads.h"

namespace orvik
{
namespace serialization
{
  namespace
  {
    [[noreturn]] void decompress_failed()
    {
      LOG_ERROR_CAT("net.http", "Error decompressing data");
      throw std::runtime_error("Error decompressing data");
    }
  } // namespace

  std::vector<std::uint64_t> decompress_integer_array(const std::string& text)
  {
    std::vector<std::uint64_t> values;
    values.reserve(text.size());
    std::size_t pos = 0;
    while (pos < text.size())
    {
      std::uint64_t value = 0;
      unsigned shift = 0;
      bool done = false;
      for (std::size_t n = 0; pos < text.size(); ++n)
      {
        const std::uint8_t byte = static_cast<std::uint8_t>(text[pos++]);
        // A zero continuation byte or a tenth byte above 1 is not minimal
        // LEB128 of a 64-bit value.
        if ((n > 0 && byte == 0) || (shift == 63 && byte >= 2))
          decompress_failed();
        value |= std::uint64_t(byte & 0x7F) << shift;
        if (!(byte & 0x80))
        {
          done = true;
          break;
        }
        shift += 7;
      }
      // A value whose last byte still asks for more was cut off.
      if (!done)
        decompress_failed();
      values.push_back(value);
    }
    return values;
  }

  std::string compress_integer_array(const std::vector<std::uint64_t>& values)
  {
    std::string text;
    text.reserve(values.size());
    for (std::uint64_t v : values)
    {
      while (v >= 0x80)
      {
        text.push_back(static_cast<char>((v & 0x7F) | 0x80));
        v >>= 7;
      }
      text.push_back(static_cast<char>(v));
    }
    return text;
  }
} // namespace serialization
} // namespace orvik
