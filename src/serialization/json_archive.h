// JSON text writer for records: objects with keys, arrays, decimal numbers and hex blobs.
// Write-only; escapes nothing, because keys are fixed names and the only string values
// are hex. With the indent flag on (off by default) every key and every closing brace
// starts a new line indented by two spaces per open object or array.
//
// Invariant kept on purpose: the array count is one value for the whole document, set by
// every array opened anywhere (nested ones included) and never restored on close. A closing
// "]" goes on a new line only when the most recently opened array was given a non-zero count.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ios>
#include <ostream>
#include <type_traits>

template <class Stream, bool IsSaving>
class json_archive_base
{
public:
  using stream_type = Stream;
  static constexpr bool is_saving = IsSaving;

  explicit json_archive_base(Stream& s, bool indent = false) : m_stream(s), m_indent(indent) {}

  Stream& stream() { return m_stream; }
  // Good while the stream has no error flag set.
  bool good() const { return !m_stream.fail(); }
  void mark_failed() { m_stream.setstate(std::ios::failbit); }
  std::size_t depth() const { return m_depth; }

  void begin_object()
  {
    m_stream << '{';
    ++m_depth;
    m_object_begin = true;
  }
  void tag(const char* key)
  {
    if (!m_object_begin)
      m_stream << ", ";
    make_indent();
    m_stream << '"' << key << "\": ";
    m_object_begin = false;
  }
  void end_object()
  {
    --m_depth;
    make_indent();
    m_stream << '}';
  }

  void begin_array(std::size_t count = 0)
  {
    m_array_count = count;
    ++m_depth;
    m_stream << "[ ";
  }
  void delimit_array() { m_stream << ", "; }
  void end_array()
  {
    --m_depth;
    if (m_array_count != 0)
      make_indent();
    m_stream << ']';
  }

  void begin_string(const char* delimiter = "\"") { m_stream << delimiter; }
  void end_string(const char* delimiter = "\"") { m_stream << delimiter; }

protected:
  void make_indent()
  {
    if (!m_indent)
      return;
    m_stream << '\n';
    for (std::size_t i = 0; i < m_depth; ++i)
      m_stream << "  ";
  }

  Stream& m_stream;
  bool m_indent = false;
  bool m_object_begin = false;
  std::size_t m_depth = 0;
  std::size_t m_array_count = 0;
};

template <bool W>
class json_archive;

template <>
class json_archive<true> : public json_archive_base<std::ostream, true>
{
public:
  using json_archive_base::json_archive_base;

  // Decimal digits; 8-bit values too are numbers, never characters.
  template <typename T>
  void serialize_int(T v)
  {
    static_assert(std::is_integral<T>::value, "integer");
    m_stream << std::dec;
    if constexpr (std::is_signed<T>::value)
      m_stream << static_cast<std::intmax_t>(v);
    else
      m_stream << static_cast<std::uintmax_t>(v);
  }
  // The text form has no varint encoding: the value in decimal.
  template <typename T>
  void serialize_varint(T v)
  {
    serialize_int(v);
  }
  // Two lowercase hex digits per byte, first byte first, between the delimiters.
  void serialize_blob(const void* data, std::size_t size, const char* delimiter = "\"")
  {
    static const char digits[] = "0123456789abcdef";
    const auto* b = static_cast<const unsigned char*>(data);
    m_stream << delimiter;
    for (std::size_t i = 0; i < size; ++i)
      m_stream << digits[b[i] >> 4] << digits[b[i] & 15];
    m_stream << delimiter;
  }
};
