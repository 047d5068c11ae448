// Non-owning view of consecutive elements: a pointer and an element count.
// The viewed memory must outlive the span; a span never allocates or frees.
#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <memory>
#include <type_traits>

namespace orvik {

template <typename T>
class span
{
public:
  using value_type = T;
  using size_type = std::size_t;
  using difference_type = std::ptrdiff_t;
  using pointer = T*;
  using const_pointer = const T*;
  using reference = T&;
  using const_reference = const T&;
  using iterator = pointer;
  using const_iterator = const_pointer;

  constexpr span() noexcept : m_ptr(nullptr), m_len(0) {}
  constexpr span(std::nullptr_t) noexcept : span() {}
  constexpr span(T* ptr, std::size_t count) noexcept : m_ptr(ptr), m_len(count) {}

  template <std::size_t N>
  constexpr span(T (&src)[N]) noexcept : m_ptr(src), m_len(N) {}

  // span<U> converts to span<T> when U* converts to T* and the element sizes
  // match (so span<uint8_t> becomes span<const uint8_t>, never the reverse).
  template <typename U, typename = typename std::enable_if<
                          std::is_convertible<U*, T*>::value && sizeof(U) == sizeof(T)>::type>
  constexpr span(const span<U>& other) noexcept : m_ptr(other.data()), m_len(other.size())
  {}

  constexpr span(const span&) noexcept = default;
  span& operator=(const span&) noexcept = default;

  // Drops up to amount elements from the front; returns how many were dropped.
  std::size_t remove_prefix(std::size_t amount) noexcept
  {
    amount = amount < m_len ? amount : m_len;
    m_ptr += amount;
    m_len -= amount;
    return amount;
  }

  constexpr iterator begin() const noexcept { return m_ptr; }
  constexpr const_iterator cbegin() const noexcept { return m_ptr; }
  constexpr iterator end() const noexcept { return m_ptr + m_len; }
  constexpr const_iterator cend() const noexcept { return m_ptr + m_len; }

  constexpr bool empty() const noexcept { return m_len == 0; }
  constexpr T* data() const noexcept { return m_ptr; }
  constexpr std::size_t size() const noexcept { return m_len; }
  constexpr std::size_t size_bytes() const noexcept { return m_len * sizeof(T); }

  // REQUIRES: index < size().
  T& operator[](std::size_t index) const noexcept { return m_ptr[index]; }
  T& at(std::size_t index) const
  {
    if (index >= m_len)
      throw std::out_of_range("span index out of range");
    return m_ptr[index];
  }

private:
  T* m_ptr;
  std::size_t m_len;
};

// A read-only view of a contiguous container (vector, string, array).
template <typename T>
constexpr span<const typename T::value_type> to_span(const T& src)
{
  return {src.data(), src.size()};
}

// A writable view of a contiguous container.
template <typename T>
constexpr span<typename T::value_type> to_mut_span(T& src)
{
  return {src.data(), src.size()};
}

template <typename T>
constexpr bool has_padding() noexcept
{
  return !std::is_standard_layout<T>::value || alignof(T) != 1;
}

// The bytes of a span of plain values.
template <typename T>
span<const std::uint8_t> to_byte_span(const span<const T> src) noexcept
{
  static_assert(!has_padding<T>(), "source type may have padding");
  return {reinterpret_cast<const std::uint8_t*>(src.data()), src.size_bytes()};
}

// The bytes of one plain object (a key, a hash), read-only or writable.
template <typename T>
span<const std::uint8_t> as_byte_span(const T& src) noexcept
{
  static_assert(!std::is_empty<T>(), "empty types have no bytes");
  static_assert(!has_padding<T>(), "source type may have padding");
  return {reinterpret_cast<const std::uint8_t*>(std::addressof(src)), sizeof(T)};
}

template <typename T>
span<std::uint8_t> as_mut_byte_span(T& src) noexcept
{
  static_assert(!std::is_empty<T>(), "empty types have no bytes");
  static_assert(!has_padding<T>(), "source type may have padding");
  return {reinterpret_cast<std::uint8_t*>(std::addressof(src)), sizeof(T)};
}

// The characters of a string seen as elements of another one-byte type.
template <typename T>
span<const T> strspan(const std::string& s) noexcept
{
  static_assert(std::is_same<T, char>() || std::is_same<T, signed char>() ||
                  std::is_same<T, unsigned char>() || std::is_same<T, std::uint8_t>() ||
                  std::is_same<T, std::int8_t>(),
                "only one-byte element types");
  return {reinterpret_cast<const T*>(s.data()), s.size()};
}

} // namespace orvik
