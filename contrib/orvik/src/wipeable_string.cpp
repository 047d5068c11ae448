#include "orvik/wipeable_string.h"

#include <cctype>
#include <cstring>
#include <limits>
#include <new>
#include <stdexcept>
#include <utility>

#include "orvik/memwipe.h"
#include "orvik/log.h"

namespace {

constexpr std::size_t max_capacity = std::numeric_limits<std::size_t>::max() / 2;

// Storage comes from the global operator new so that a test allocator sees it.
char* allocate_zeroed(std::size_t n)
{
  char* p = static_cast<char*>(::operator new(n));
  std::memset(p, 0, n);
  return p;
}

int hex_value(char c)
{
  if (c >= 'A' && c <= 'Z')
    c = static_cast<char>(c - 'A' + 'a');
  if (c >= '0' && c <= '9')
    return c - '0';
  if (c >= 'a' && c <= 'f')
    return c - 'a' + 10;
  return -1;
}

} // namespace

namespace orvik {

wipeable_string::wipeable_string(const wipeable_string& other)
{
  append(other.data(), other.size());
}

wipeable_string::wipeable_string(wipeable_string&& other) noexcept
  : m_buffer(other.m_buffer), m_size(other.m_size), m_capacity(other.m_capacity)
{
  other.m_buffer = nullptr;
  other.m_size = 0;
  other.m_capacity = 0;
}

wipeable_string::wipeable_string(const std::string& s)
{
  append(s.data(), s.size());
}

wipeable_string::wipeable_string(std::string&& s)
{
  append(s.data(), s.size());
  if (!s.empty())
    memwipe(&s[0], s.size());
  s.clear();
}

wipeable_string::wipeable_string(const char* s)
{
  append(s, std::strlen(s));
}

wipeable_string::wipeable_string(const char* s, std::size_t len)
{
  append(s, len);
}

wipeable_string::~wipeable_string()
{
  release();
}

void wipeable_string::release() noexcept
{
  if (m_buffer)
  {
    memwipe(m_buffer, m_capacity);
    ::operator delete(m_buffer);
  }
  m_buffer = nullptr;
  m_size = 0;
  m_capacity = 0;
}

wipeable_string& wipeable_string::operator=(const wipeable_string& other)
{
  if (this == &other)
    return *this;
  if (other.m_size <= m_capacity)
  {
    if (other.m_size < m_size)
      memwipe(m_buffer + other.m_size, m_size - other.m_size);
    if (other.m_size > 0)
      std::memcpy(m_buffer, other.m_buffer, other.m_size);
    m_size = other.m_size;
  }
  else
  {
    wipeable_string copy(other);
    release();
    *this = std::move(copy);
  }
  return *this;
}

wipeable_string& wipeable_string::operator=(wipeable_string&& other) noexcept
{
  if (this == &other)
    return *this;
  release();
  m_buffer = other.m_buffer;
  m_size = other.m_size;
  m_capacity = other.m_capacity;
  other.m_buffer = nullptr;
  other.m_size = 0;
  other.m_capacity = 0;
  return *this;
}

void wipeable_string::wipe() noexcept
{
  if (m_size > 0)
    memwipe(m_buffer, m_size);
}

void wipeable_string::grow(std::size_t n, std::size_t reserve)
{
  const std::size_t want = n > reserve ? n : reserve;
  if (want <= m_capacity)
  {
    if (n < m_size)
      memwipe(m_buffer + n, m_size - n);
    else if (n > m_size)
      std::memset(m_buffer + m_size, 0, n - m_size);
    m_size = n;
    return;
  }
  if (want > max_capacity)
    throw std::length_error("wipeable_string too long");

  // A fresh zeroed block of exactly the size asked; the old block is wiped whole
  // before it goes back to the allocator.
  char* fresh = allocate_zeroed(want);
  if (m_size > 0)
    std::memcpy(fresh, m_buffer, m_size);
  if (m_buffer)
  {
    memwipe(m_buffer, m_capacity);
    ::operator delete(m_buffer);
  }
  m_buffer = fresh;
  m_capacity = want;
  m_size = n;
}

void wipeable_string::resize(std::size_t n)
{
  grow(n);
}

void wipeable_string::reserve(std::size_t n)
{
  grow(m_size, n);
}

void wipeable_string::push_back(char c)
{
  grow(m_size + 1);
  m_buffer[m_size - 1] = c;
}

void wipeable_string::append(const char* ptr, std::size_t len)
{
  if (m_size >= std::numeric_limits<std::size_t>::max() - len)
  {
    LOG_ERROR_CAT("default", "Appended data too large");
    throw std::runtime_error("Appended data too large");
  }
  if (len == 0)
    return;
  // The source may lie inside this string's own storage, which grow() moves.
  const bool inside = m_buffer && ptr >= m_buffer && ptr < m_buffer + m_size;
  const std::size_t offset = inside ? static_cast<std::size_t>(ptr - m_buffer) : 0;
  const std::size_t old_size = m_size;
  grow(m_size + len);
  std::memcpy(m_buffer + old_size, inside ? m_buffer + offset : ptr, len);
}

wipeable_string& wipeable_string::operator+=(const char* s)
{
  append(s, std::strlen(s));
  return *this;
}

wipeable_string& wipeable_string::operator+=(const wipeable_string& s)
{
  append(s.data(), s.size());
  return *this;
}

wipeable_string& wipeable_string::operator+=(const std::string& s)
{
  append(s.data(), s.size());
  return *this;
}

char wipeable_string::pop_back()
{
  if (m_size == 0)
  {
    LOG_ERROR_CAT("default", "Popping from an empty string");
    throw std::runtime_error("Popping from an empty string");
  }
  const char c = m_buffer[m_size - 1];
  resize(m_size - 1);
  return c;
}

void wipeable_string::trim()
{
  std::size_t prefix = 0;
  while (prefix < m_size && m_buffer[prefix] == ' ')
    ++prefix;
  if (prefix > 0)
    std::memmove(m_buffer, m_buffer + prefix, m_size - prefix);
  std::size_t len = m_size - prefix;
  while (len > 0 && m_buffer[len - 1] == ' ')
    --len;
  // Wipes the cut tail, including the stale copies the move left behind.
  resize(len);
}

void wipeable_string::split(std::vector<wipeable_string>& words) const
{
  words.clear();
  bool in_word = false;
  for (std::size_t i = 0; i < m_size; ++i)
  {
    const char c = m_buffer[i];
    if (std::isspace(static_cast<unsigned char>(c)))
    {
      in_word = false;
      continue;
    }
    if (!in_word)
    {
      words.emplace_back();
      in_word = true;
    }
    words.back().push_back(c);
  }
}

std::optional<wipeable_string> wipeable_string::parse_hexstr() const
{
  if (m_size % 2 != 0)
    return std::nullopt;
  wipeable_string res;
  res.reserve(m_size / 2);
  for (std::size_t i = 0; i < m_size; i += 2)
  {
    const int hi = hex_value(m_buffer[i]);
    const int lo = hex_value(m_buffer[i + 1]);
    if (hi < 0 || lo < 0)
      return std::nullopt;
    res.push_back(static_cast<char>(hi * 16 + lo));
  }
  return std::optional<wipeable_string>(std::move(res));
}

bool wipeable_string::operator==(const wipeable_string& other) const noexcept
{
  return m_size == other.m_size && (m_size == 0 || std::memcmp(m_buffer, other.m_buffer, m_size) == 0);
}

} // namespace orvik
