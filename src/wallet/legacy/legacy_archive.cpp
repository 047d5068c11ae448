#include "wallet/legacy/legacy_archive.h"

#include <cstring>

namespace tools
{
namespace legacy
{
namespace
{
const char ARCHIVE_SIGNATURE[] = "serialization::archive";
constexpr std::size_t ARCHIVE_SIGNATURE_SIZE = sizeof(ARCHIVE_SIGNATURE) - 1;
} // namespace

legacy_archive::legacy_archive(const void* data, std::size_t size, archive_kind kind)
  : m_data(static_cast<const unsigned char*>(data)), m_size(size), m_kind(kind)
{
  read_header();
}

void legacy_archive::fail_short() const
{
  throw legacy_archive_error(legacy_archive_error::input_stream_error, "input stream error");
}

void legacy_archive::read_raw(void* out, std::size_t size)
{
  if (size > remaining())
    fail_short();
  if (size)
    std::memcpy(out, m_data + m_pos, size);
  m_pos += size;
}

std::uint8_t legacy_archive::read_byte()
{
  std::uint8_t b = 0;
  read_raw(&b, 1);
  return b;
}

std::uint64_t legacy_archive::read_native(unsigned width)
{
  unsigned char bytes[8] = {};
  read_raw(bytes, width);
  std::uint64_t v = 0;
  for (unsigned i = width; i-- > 0;)
    v = (v << 8) | bytes[i];
  return v;
}

std::uint64_t legacy_archive::read_portable(unsigned width, bool& negative)
{
  const auto size_byte = static_cast<std::int8_t>(read_byte());
  negative = size_byte < 0;
  if (size_byte == 0)
    return 0;
  const unsigned count = negative ? static_cast<unsigned>(-static_cast<int>(size_byte)) : static_cast<unsigned>(size_byte);
  if (count > width)
    throw legacy_archive_error(legacy_archive_error::integer_cannot_be_represented, "integer cannot be represented");
  unsigned char bytes[8] = {};
  read_raw(bytes, count);
  std::uint64_t v = 0;
  if (m_big_endian_values)
    for (unsigned i = 0; i < count; ++i)
      v = (v << 8) | bytes[i];
  else
    for (unsigned i = count; i-- > 0;)
      v = (v << 8) | bytes[i];
  if (negative)
    v = 0 - v;
  return v;
}

std::uint64_t legacy_archive::read_unsigned(unsigned width)
{
  std::uint64_t v;
  if (m_kind == archive_kind::native)
    v = read_native(width);
  else
  {
    bool negative = false;
    v = read_portable(width, negative);
  }
  // The value is cut to the field, as a cast to the field's type would.
  return width >= 8 ? v : (v & ((std::uint64_t(1) << (8 * width)) - 1));
}

std::int64_t legacy_archive::read_signed(unsigned width)
{
  const std::uint64_t v = read_unsigned(width);
  if (width >= 8)
    return static_cast<std::int64_t>(v);
  const std::uint64_t sign = std::uint64_t(1) << (8 * width - 1);
  return static_cast<std::int64_t>((v ^ sign) - sign);
}

bool legacy_archive::read_bool()
{
  if (m_kind == archive_kind::native)
    return read_byte() != 0;
  return read_unsigned(1) != 0;
}

std::string legacy_archive::read_string()
{
  const std::uint64_t length = read_unsigned(8);
  if (length > remaining())
    fail_short();
  std::string s(reinterpret_cast<const char*>(m_data + m_pos), static_cast<std::size_t>(length));
  m_pos += static_cast<std::size_t>(length);
  return s;
}

std::uint64_t legacy_archive::read_collection_count(std::size_t min_element_bytes)
{
  std::uint64_t count;
  if (m_kind == archive_kind::native && m_library_version <= 5)
    count = read_unsigned(4);
  else
    count = read_unsigned(8);
  if (min_element_bytes == 0)
    min_element_bytes = 1;
  if (count > remaining() / min_element_bytes)
    fail_short();
  return count;
}

void legacy_archive::read_item_version_of_records()
{
  if (m_library_version > 3)
    read_unsigned(4);
}

void legacy_archive::read_item_version_of_plain_vector()
{
  if (m_kind == archive_kind::portable)
    read_item_version_of_records();
  else if (m_library_version == 4 || m_library_version == 5)
    read_unsigned(4);
}

void legacy_archive::read_fixed_array_count(std::size_t size)
{
  std::uint64_t count;
  if (m_kind == archive_kind::native && m_library_version <= 5)
    count = read_unsigned(4);
  else
    count = read_unsigned(8);
  if (count > size)
    throw legacy_archive_error(legacy_archive_error::array_size_too_short, "array size too short");
  // A shorter array would leave the value's tail zero and pass it off as real.
  if (count < size)
    throw legacy_archive_error(legacy_archive_error::malformed_data, "fixed-size value stored with too few bytes");
}

bool legacy_archive::begin_object(const char* class_key, std::uint32_t& version)
{
  auto found = m_classes.find(class_key);
  if (found == m_classes.end())
  {
    class_state state;
    if (m_kind == archive_kind::native)
    {
      state.tracking = read_byte() != 0;
      const std::uint16_t lv = m_library_version;
      if (lv > 7)
        state.version = static_cast<std::uint32_t>(read_unsigned(4));
      else if (lv > 6)
        state.version = static_cast<std::uint32_t>(read_unsigned(1));
      else if (lv > 5)
        state.version = static_cast<std::uint32_t>(read_unsigned(2));
      else if (lv > 2)
        state.version = static_cast<std::uint32_t>(read_unsigned(1));
      else
        state.version = static_cast<std::uint32_t>(read_unsigned(4));
    }
    else
    {
      state.tracking = read_unsigned(1) != 0;
      state.version = static_cast<std::uint32_t>(read_unsigned(4));
    }
    found = m_classes.emplace(class_key, state).first;
  }
  version = found->second.version;
  if (!found->second.tracking)
    return true;
  const std::uint32_t id = static_cast<std::uint32_t>(read_unsigned(4));
  if (id < m_tracked_objects)
    return false;
  ++m_tracked_objects;
  return true;
}

void legacy_archive::read_header()
{
  // The signature's length is bounded before the text is looked at.
  const std::uint64_t length = read_unsigned(8);
  if (length != ARCHIVE_SIGNATURE_SIZE)
  {
    if (length > remaining())
      fail_short();
    throw legacy_archive_error(legacy_archive_error::invalid_signature, "invalid signature");
  }
  char signature[ARCHIVE_SIGNATURE_SIZE];
  read_raw(signature, sizeof(signature));
  if (std::memcmp(signature, ARCHIVE_SIGNATURE, sizeof(signature)) != 0)
    throw legacy_archive_error(legacy_archive_error::invalid_signature, "invalid signature");

  std::uint16_t version;
  if (m_kind == archive_kind::native)
  {
    version = read_byte();
    if (version == 6)
      read_byte();
    else if (version == 7)
    {
      if (remaining() && m_data[m_pos] == 0)
        ++m_pos;
    }
    else if (version >= 8)
      read_byte();
  }
  else
    version = read_u16();
  // The portable reader looks at its stored version only to refuse a newer library.
  if (version > NEWEST_ARCHIVE_LIBRARY_VERSION ||
      (m_kind == archive_kind::native && version < OLDEST_ARCHIVE_LIBRARY_VERSION))
    throw legacy_archive_error(legacy_archive_error::unsupported_version, "unsupported version");

  if (m_kind == archive_kind::native)
  {
    m_library_version = version;
    static const unsigned char sizes[4] = {4, 8, 4, 8};
    for (unsigned char expected : sizes)
      if (read_byte() != expected)
        throw legacy_archive_error(legacy_archive_error::incompatible_native_format, "incompatible native format");
    if (read_unsigned(4) != 1)
      throw legacy_archive_error(legacy_archive_error::incompatible_native_format, "incompatible native format");
  }
  else
  {
    // The portable reader keeps its own library's version whatever the header says.
    m_library_version = NEWEST_ARCHIVE_LIBRARY_VERSION;
    const std::uint8_t flags = read_byte();
    m_big_endian_values = (flags & 0x40) != 0;
  }
}
} // namespace legacy
} // namespace tools
