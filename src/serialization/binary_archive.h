// Compact binary reader and writer for consensus records and binary wallet files.
// binary_archive<false> reads from a caller-owned byte range, binary_archive<true>
// writes to a caller-owned stream or appends to a caller-owned string. Readers never
// throw on malformed input: the good flag goes false and stays false.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <exception>
#include <ostream>
#include <string>
#include <type_traits>

template <bool W>
class binary_archive;

template <>
class binary_archive<false>
{
public:
  static constexpr bool is_saving = false;

  binary_archive(const void* data, std::size_t size) noexcept
    : m_start(static_cast<const std::uint8_t*>(data)), m_current(m_start), m_left(size), m_good(true)
  {}
  explicit binary_archive(const std::string& s) noexcept : binary_archive(s.data(), s.size()) {}
  // The reader borrows its input; a temporary would die under it.
  explicit binary_archive(std::string&&) = delete;

  bool good() const noexcept { return m_good; }
  bool is_good() const noexcept { return m_good; }
  void mark_failed() noexcept { m_good = false; }
  std::size_t position() const noexcept { return static_cast<std::size_t>(m_current - m_start); }
  std::uint64_t bytes_left() const noexcept { return m_left; }

  // Minimal encodings only. One cut short by the end of input is refused too: read as the
  // bits so far, 80 80 at the end would be a second, longer form of 0 where 80 00 is refused.
  template <typename T>
  void serialize_uvarint(T& v)
  {
    static_assert(std::is_unsigned<T>::value && !std::is_same<T, bool>::value, "unsigned integer");
    constexpr unsigned width = sizeof(T) * 8;
    if (m_left == 0) { m_good = false; return; }
    std::uint64_t value = 0;
    unsigned shift = 0;
    std::uint8_t b = take();
    for (;;)
    {
      if (b == 0 && shift != 0) { m_good = false; return; }
      value |= static_cast<std::uint64_t>(b & 0x7f) << shift;
      if (!(b & 0x80))
        break;
      shift += 7;
      if (m_left == 0) { m_good = false; return; }
      b = take();
      if (shift + 7 >= width && b >= (1u << (width - shift))) { m_good = false; return; }
    }
    v = static_cast<T>(value);
  }

  template <typename T>
  void serialize_varint(T& v)
  {
    using U = std::make_unsigned_t<T>;
    U u = static_cast<U>(v);
    serialize_uvarint(u);
    if (m_good)
      v = static_cast<T>(u);
  }

  template <typename T>
  void serialize_uint(T& v)
  {
    static_assert(std::is_integral<T>::value, "integer");
    constexpr std::size_t n = sizeof(T);
    if (m_left < n)
    {
      skip(m_left);
      v = 0;
      m_good = false;
      return;
    }
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < n; ++i)
      value |= static_cast<std::uint64_t>(m_current[i]) << (8 * i);
    skip(n);
    v = static_cast<T>(value);
  }

  void serialize_blob(void* p, std::size_t size)
  {
    const std::size_t n = m_left < size ? static_cast<std::size_t>(m_left) : size;
    if (n)
      std::memcpy(p, m_current, n);
    skip(n);
    if (n < size)
      m_good = false;
  }

  void start_array(std::uint64_t& count) { serialize_uvarint(count); }
  void end_array() noexcept {}
  void start_object() noexcept {}
  void end_object() noexcept {}
  void tag(const char*) noexcept {}

  void variant_tag(std::uint8_t& t) { serialize_uint(t); }

private:
  std::uint8_t take() noexcept { --m_left; return *m_current++; }
  void skip(std::uint64_t n) noexcept { m_current += n; m_left -= n; }

  const std::uint8_t* m_start;
  const std::uint8_t* m_current;
  std::uint64_t m_left;
  bool m_good;
};

template <>
class binary_archive<true>
{
public:
  static constexpr bool is_saving = true;

  explicit binary_archive(std::ostream& s) : m_stream(&s) {}
  // Appends straight to the string: no stream state, locale or final copy, which
  // dominate the cost of writing small records such as transactions.
  explicit binary_archive(std::string& out) : m_out(&out), m_start(out.size()) {}
  // Writes nothing: compares what would be written with bytes the caller holds, so that a
  // record can be matched against its stored form without a copy. good() turns false at
  // the first byte that differs or would run past the end; all bytes matched when it is
  // still true and position() equals size.
  binary_archive(const char* expected, std::size_t size) : m_expected(expected), m_expected_size(size), m_comparing(true) {}

  bool good() const { return m_out || m_comparing ? m_good : m_stream->good(); }
  bool is_good() const { return good(); }
  void mark_failed()
  {
    if (m_out || m_comparing)
      m_good = false;
    else
      m_stream->setstate(std::ios::failbit);
  }
  // Bytes written (or compared) so far (a stream's own position when built over a stream).
  std::size_t position()
  {
    if (m_out)
      return m_out->size() - m_start;
    return m_comparing ? m_matched : static_cast<std::size_t>(m_stream->tellp());
  }
  // REQUIRES: built over a stream.
  std::ostream& stream() { return *m_stream; }

  template <typename T>
  void serialize_uvarint(const T& v)
  {
    std::uint64_t value = static_cast<std::uint64_t>(v);
    char bytes[10];
    std::size_t n = 0;
    while (value > 0x7f)
    {
      bytes[n++] = static_cast<char>((value & 0x7f) | 0x80);
      value >>= 7;
    }
    bytes[n++] = static_cast<char>(value);
    put(bytes, n);
  }

  template <typename T>
  void serialize_varint(const T& v) { serialize_uvarint(static_cast<std::make_unsigned_t<T>>(v)); }

  template <typename T>
  void serialize_uint(const T& v)
  {
    static_assert(std::is_integral<T>::value, "integer");
    std::uint64_t value = static_cast<std::uint64_t>(v);
    char bytes[sizeof(T)];
    for (std::size_t i = 0; i < sizeof(T); ++i)
      bytes[i] = static_cast<char>((value >> (8 * i)) & 0xff);
    put(bytes, sizeof(T));
  }

  void serialize_blob(const void* p, std::size_t size)
  {
    if (size)
      put(static_cast<const char*>(p), size);
  }

  void start_array(std::uint64_t count) { serialize_uvarint(count); }
  void end_array() noexcept {}
  void start_object() noexcept {}
  void end_object() noexcept {}
  void tag(const char*) noexcept {}

  void variant_tag(std::uint8_t t)
  {
    const char c = static_cast<char>(t);
    put(&c, 1);
  }

private:
  void put(const char* p, std::size_t n)
  {
    if (m_out)
    {
      // Fails like a stream would: the flag goes false instead of a throw.
      try
      {
        if (m_good)
          m_out->append(p, n);
      }
      catch (const std::exception&)
      {
        m_good = false;
      }
    }
    else if (m_comparing)
    {
      if (m_good && n <= m_expected_size - m_matched && same_bytes(m_expected + m_matched, p, n))
        m_matched += n;
      else
        m_good = false;
    }
    else
      m_stream->write(p, static_cast<std::streamsize>(n));
  }

  // Most pieces are a varint or a tag: a byte loop beats a library call on those.
  static bool same_bytes(const char* a, const char* b, std::size_t n)
  {
    if (n > 8)
      return std::memcmp(a, b, n) == 0;
    for (std::size_t i = 0; i < n; ++i)
      if (a[i] != b[i])
        return false;
    return true;
  }

  std::ostream* m_stream = nullptr;
  std::string* m_out = nullptr;
  std::size_t m_start = 0;
  const char* m_expected = nullptr;
  std::size_t m_expected_size = 0;
  std::size_t m_matched = 0;
  bool m_comparing = false;
  bool m_good = true;
};
