#include "mnemonics/language_base.h"

#include <cstring>
#include <cwctype>
#include <stdexcept>

#include "orvik/log.h"

namespace Language {

orvik::wipeable_string first_code_points(const orvik::wipeable_string& s, std::size_t count)
{
  orvik::wipeable_string out;
  if (count == 0 || s.empty())
    return out;
  const char* p = s.data();
  std::size_t started = 1;
  out.push_back(p[0]);
  for (std::size_t i = 1; i < s.size(); ++i)
  {
    const unsigned char c = static_cast<unsigned char>(p[i]);
    if ((c & 0xc0) != 0x80)
    {
      if (started == count)
        break;
      ++started;
    }
    out.push_back(p[i]);
  }
  return out;
}

orvik::wipeable_string lowercase_utf8(const orvik::wipeable_string& s)
{
  orvik::wipeable_string out;
  out.reserve(s.size());
  const unsigned char* p = reinterpret_cast<const unsigned char*>(s.data());
  const std::size_t n = s.size();
  std::size_t i = 0;
  while (i < n)
  {
    const unsigned char lead = p[i];
    std::uint32_t cp;
    std::size_t extra;
    if (lead < 0x80)
    {
      cp = lead;
      extra = 0;
    }
    else if ((lead & 0xe0) == 0xc0)
    {
      cp = lead & 0x1f;
      extra = 1;
    }
    else if ((lead & 0xf0) == 0xe0)
    {
      cp = lead & 0x0f;
      extra = 2;
    }
    else if ((lead & 0xf8) == 0xf0)
    {
      cp = lead & 0x07;
      extra = 3;
    }
    else
      throw std::runtime_error("Invalid UTF-8");
    if (n - i - 1 < extra)
      throw std::runtime_error("Invalid UTF-8");
    for (std::size_t k = 1; k <= extra; ++k)
      cp = (cp << 6) | (p[i + k] & 0x3f);
    i += 1 + extra;

    cp = static_cast<std::uint32_t>(std::towlower(static_cast<wint_t>(cp)));
    if (cp < 0x80)
      out.push_back(static_cast<char>(cp));
    else if (cp < 0x800)
    {
      out.push_back(static_cast<char>(0xc0 | (cp >> 6)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3f)));
    }
    else if (cp < 0x10000)
    {
      out.push_back(static_cast<char>(0xe0 | (cp >> 12)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3f)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3f)));
    }
    else if (cp <= 0x10ffff)
    {
      out.push_back(static_cast<char>(0xf0 | (cp >> 18)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3f)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3f)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3f)));
    }
    else
      throw std::runtime_error("Invalid code point UTF-8 transformation");
  }
  return out;
}

std::size_t WordHash::operator()(const orvik::wipeable_string& s) const
{
  const orvik::wipeable_string lower = lowercase_utf8(s);
  std::uint64_t h = 0xcbf29ce484222325ull;
  for (std::size_t i = 0; i < lower.size(); ++i)
  {
    h ^= static_cast<unsigned char>(lower.data()[i]);
    h *= 0x100000001b3ull;
  }
  return static_cast<std::size_t>(h);
}

bool WordEqual::operator()(const orvik::wipeable_string& a, const orvik::wipeable_string& b) const
{
  return lowercase_utf8(a) == lowercase_utf8(b);
}

Base::Base(const char* native_name, const char* english_name, const std::vector<std::string>& words,
           std::uint32_t prefix_length)
    : m_words(words), m_native_name(native_name), m_english_name(english_name), m_prefix_length(prefix_length)
{
}

void Base::set_words(const char* const* words)
{
  m_words.resize(NWORDS);
  for (std::uint32_t i = 0; i < NWORDS; ++i)
    m_words[i] = words[i];
}

void Base::set_packed_words(const char* packed, std::size_t size)
{
  std::vector<const char*> words;
  words.reserve(NWORDS);
  for (std::size_t at = 0; at < size && words.size() < NWORDS;)
  {
    const void* end = std::memchr(packed + at, '\0', size - at);
    if (!end)
      break;
    words.push_back(packed + at);
    at = static_cast<const char*>(end) - packed + 1;
  }
  if (words.size() != NWORDS)
    throw std::runtime_error("Wrong word list length for " + m_native_name);
  set_words(words.data());
}

void Base::populate_maps(std::uint32_t flags)
{
  if (m_words.size() != NWORDS)
    throw std::runtime_error("Wrong word list length for " + m_native_name);
  for (std::uint32_t i = 0; i < NWORDS; ++i)
  {
    const std::string& w = m_words[i];
    m_word_index[orvik::wipeable_string(w)] = i;
    if (w.size() < m_prefix_length)
    {
      if (!(flags & accept_short_words))
        throw std::runtime_error("Too short word in " + m_native_name + " word list: " + w);
      LOG_INFO_CAT("default", m_native_name << " word '" << w << "' is shorter than its prefix length, " << m_prefix_length);
    }
    const orvik::wipeable_string p =
        w.size() <= m_prefix_length ? orvik::wipeable_string(w) : first_code_points(orvik::wipeable_string(w), m_prefix_length);
    if (m_prefix_index.find(p) != m_prefix_index.end())
    {
      const std::string text = "Duplicate prefix in " + m_native_name + " word list: " + std::string(p.data(), p.size());
      if (!(flags & accept_duplicate_prefixes))
        throw std::runtime_error(text);
      LOG_WARNING_CAT("default", text);
    }
    m_prefix_index[p] = i;
  }
}

} // namespace Language
