// Character buffer for passwords, seed words and the hex text of secrets.
//
// Invariants: every byte the string gives back to the allocator, and every byte
// cut off by shrinking, is zeroed first (destruction, growth, shrink, clear,
// pop, trim, assignment). Capacity grows exactly to what is asked, never
// geometrically: callers that know the final length reserve it first.
// No terminating NUL is kept.
#pragma once

#include <cstddef>
#include <cstring>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

namespace orvik {

class wipeable_string
{
public:
  wipeable_string() noexcept = default;
  wipeable_string(const wipeable_string& other);
  wipeable_string(wipeable_string&& other) noexcept;
  wipeable_string(const std::string& s);
  // Copies, then zeroes the source's characters and leaves it empty.
  wipeable_string(std::string&& s);
  wipeable_string(const char* s);
  wipeable_string(const char* s, std::size_t len);
  ~wipeable_string();

  wipeable_string& operator=(const wipeable_string& other);
  wipeable_string& operator=(wipeable_string&& other) noexcept;

  // Zeroes the characters in place; the length is kept.
  void wipe() noexcept;
  void resize(std::size_t n);
  void reserve(std::size_t n);
  void clear() { resize(0); }

  void push_back(char c);
  wipeable_string& operator+=(char c)
  {
    push_back(c);
    return *this;
  }
  void append(const char* ptr, std::size_t len);
  wipeable_string& operator+=(const char* s);
  wipeable_string& operator+=(const wipeable_string& s);
  wipeable_string& operator+=(const std::string& s);
  char pop_back();

  // Removes leading and trailing spaces (0x20 only).
  void trim();
  // Words separated by isspace() runs; no empty words.
  void split(std::vector<wipeable_string>& words) const;
  // The bytes the text spells in hex (either case); nothing on odd length or a
  // non-hex character.
  std::optional<wipeable_string> parse_hexstr() const;
  // Decodes exactly 2 * sizeof(T) hex digits into pod; false leaves pod as it was.
  template <typename T>
  bool hex_to_pod(T& pod) const;

  const char* data() const noexcept { return m_buffer ? m_buffer : ""; }
  char* data() noexcept { return m_buffer; }
  std::size_t size() const noexcept { return m_size; }
  std::size_t length() const noexcept { return m_size; }
  bool empty() const noexcept { return m_size == 0; }
  std::size_t capacity() const noexcept { return m_capacity; }

  bool operator==(const wipeable_string& other) const noexcept;
  bool operator!=(const wipeable_string& other) const noexcept { return !(*this == other); }

private:
  // The one place where length or capacity change after construction.
  void grow(std::size_t n, std::size_t reserve = 0);
  void release() noexcept;

  char* m_buffer = nullptr;
  std::size_t m_size = 0;
  std::size_t m_capacity = 0;
};

template <typename T>
bool wipeable_string::hex_to_pod(T& pod) const
{
  static_assert(std::is_trivially_copyable<T>::value, "hex_to_pod needs plain bytes");
  if (size() != sizeof(T) * 2)
    return false;
  const std::optional<wipeable_string> blob = parse_hexstr();
  if (!blob || blob->size() != sizeof(T))
    return false;
  std::memcpy(&pod, blob->data(), sizeof(T));
  return true;
}

} // namespace orvik
