// One seed word list with its whole-word and unique-prefix indexes. Both indexes
// compare words case-insensitively, code point by code point, under the character-type
// locale of the process.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "orvik/wipeable_string.h"

namespace Language {

constexpr std::uint32_t NWORDS = 1626;

enum
{
  accept_short_words = 1 << 0,
  accept_duplicate_prefixes = 1 << 1,
};

// The first count code points of s; the bytes are not validated.
orvik::wipeable_string first_code_points(const orvik::wipeable_string& s, std::size_t count);
// Lower-cased with towlower; throws std::runtime_error("Invalid UTF-8") on a bad lead
// byte or a truncated sequence.
orvik::wipeable_string lowercase_utf8(const orvik::wipeable_string& s);

struct WordHash
{
  std::size_t operator()(const orvik::wipeable_string& s) const;
};

struct WordEqual
{
  bool operator()(const orvik::wipeable_string& a, const orvik::wipeable_string& b) const;
};

using word_map = std::unordered_map<orvik::wipeable_string, std::uint32_t, WordHash, WordEqual>;

// Words in a packed list: NUL-ended words one after another, closed by the literal's own NUL.
template <std::size_t Size>
constexpr std::uint32_t packed_word_count(const char (&packed)[Size])
{
  std::uint32_t count = 0;
  for (std::size_t i = 0; i + 1 < Size; ++i)
    if (packed[i] == '\0')
      ++count;
  return count;
}

class Base
{
public:
  Base(const char* native_name, const char* english_name, const std::vector<std::string>& words,
       std::uint32_t prefix_length);
  virtual ~Base() = default;

  void set_words(const char* const* words);
  // REQUIRES: packed holds NWORDS words (packed_word_count).
  template <std::size_t Size>
  void set_packed_words(const char (&packed)[Size])
  {
    set_packed_words(packed, Size);
  }
  // Throws std::runtime_error when the list breaks the rules the flags do not waive.
  void populate_maps(std::uint32_t flags = 0);

  const std::vector<std::string>& get_words() const { return m_words; }
  const word_map& get_word_index() const { return m_word_index; }
  const word_map& get_prefix_index() const { return m_prefix_index; }
  const std::string& get_native_name() const { return m_native_name; }
  const std::string& get_english_name() const { return m_english_name; }
  std::uint32_t get_prefix_length() const { return m_prefix_length; }

protected:
  void set_packed_words(const char* packed, std::size_t size);

  std::vector<std::string> m_words;
  word_map m_word_index;
  word_map m_prefix_index;
  std::string m_native_name;
  std::string m_english_name;
  std::uint32_t m_prefix_length;
};

template <typename T>
class Singleton
{
public:
  // Built once, on first use, never destroyed; a failed build is retried by the next call.
  static T* instance()
  {
    static T* obj = new T();
    return obj;
  }
};

} // namespace Language
