#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "orvik/wipeable_string.h"
#include "log_capture.h"

using orvik::wipeable_string;

namespace {
std::string str(const wipeable_string& w) { return std::string(w.data(), w.size()); }

std::vector<std::string> words_of(const wipeable_string& w)
{
  std::vector<wipeable_string> words{wipeable_string("stale")};
  w.split(words);
  std::vector<std::string> out;
  for (const auto& word : words)
    out.push_back(str(word));
  return out;
}
} // namespace

TEST(wipeable_string, constructors)
{
  EXPECT_TRUE(wipeable_string().empty());
  EXPECT_EQ(wipeable_string().capacity(), 0u);
  EXPECT_EQ(str(wipeable_string("abc")), "abc");
  EXPECT_EQ(str(wipeable_string("a\0b", 3)), std::string("a\0b", 3));
  EXPECT_EQ(str(wipeable_string(std::string("xyz"))), "xyz");

  wipeable_string a("hello");
  wipeable_string copy(a);
  EXPECT_EQ(copy.capacity(), 5u);
  wipeable_string moved(std::move(a));
  EXPECT_EQ(str(moved), "hello");
  EXPECT_TRUE(a.empty());
  EXPECT_EQ(a.capacity(), 0u);
}

TEST(wipeable_string, rvalue_std_string_is_emptied_and_zeroed)
{
  std::string src(40, 'p');
  const char* chars = src.data();
  wipeable_string w(std::move(src));
  EXPECT_EQ(str(w), std::string(40, 'p'));
  EXPECT_EQ(src.size(), 0u);
  EXPECT_EQ(src.data(), chars); // same storage, now zeroed
  for (std::size_t i = 0; i < 40; ++i)
    EXPECT_EQ(chars[i], 0) << i;
}

TEST(wipeable_string, growth_is_exact)
{
  wipeable_string w;
  w.reserve(10);
  EXPECT_EQ(w.capacity(), 10u);
  EXPECT_EQ(w.size(), 0u);
  w += "abcdefghij";
  EXPECT_EQ(w.capacity(), 10u);
  w.push_back('k');
  EXPECT_EQ(w.capacity(), 11u);
  w.resize(20);
  EXPECT_EQ(w.capacity(), 20u);
  EXPECT_EQ(str(w), std::string("abcdefghijk") + std::string(9, '\0'));
  w.resize(3);
  EXPECT_EQ(w.capacity(), 20u);
  EXPECT_EQ(str(w), "abc");
  // The cut part of the buffer is zero.
  for (std::size_t i = 3; i < 20; ++i)
    EXPECT_EQ(w.data()[i], 0) << i;
}

TEST(wipeable_string, append_self_and_others)
{
  wipeable_string w("ab");
  w += w;
  EXPECT_EQ(str(w), "abab");
  w += std::string("cd");
  w += 'e';
  w.append("fg", 0);
  EXPECT_EQ(str(w), "ababcde");
}

TEST(wipeable_string, append_overflow_leaves_string_unchanged)
{
  wipeable_string w("abc");
  const std::size_t limit = std::numeric_limits<std::size_t>::max() - w.size();
  for (const std::size_t len : {limit, limit + 1, std::numeric_limits<std::size_t>::max()})
  {
    try
    {
      w.append("x", len);
      FAIL() << "no throw for " << len;
    }
    catch (const std::runtime_error& e)
    {
      EXPECT_STREQ(e.what(), "Appended data too large");
    }
    EXPECT_EQ(str(w), "abc");
  }
}

TEST(wipeable_string, pop_back)
{
  wipeable_string w("ab");
  EXPECT_EQ(w.pop_back(), 'b');
  EXPECT_EQ(str(w), "a");
  EXPECT_EQ(w.data()[1], 0);
  w.pop_back();
  try
  {
    w.pop_back();
    FAIL();
  }
  catch (const std::runtime_error& e)
  {
    EXPECT_STREQ(e.what(), "Popping from an empty string");
  }
}

TEST(wipeable_string, trim)
{
  struct { const char* in; const char* out; } cases[] = {
    {"  a b  ", "a b"}, {"    ", ""}, {"", ""}, {"\ta\t", "\ta\t"}, {" \nx\n ", "\nx\n"}, {"abc", "abc"},
  };
  for (const auto& c : cases)
  {
    wipeable_string w(c.in);
    const std::size_t cap = w.capacity();
    w.trim();
    EXPECT_EQ(str(w), c.out) << "'" << c.in << "'";
    for (std::size_t i = w.size(); i < cap; ++i)
      EXPECT_EQ(w.data()[i], 0) << "stale byte after trim of '" << c.in << "'";
  }
}

TEST(wipeable_string, split)
{
  EXPECT_EQ(words_of(wipeable_string("  one two\tthree \n")), (std::vector<std::string>{"one", "two", "three"}));
  EXPECT_TRUE(words_of(wipeable_string("")).empty());
  EXPECT_TRUE(words_of(wipeable_string(" \t\n ")).empty());
  EXPECT_EQ(words_of(wipeable_string("x")), (std::vector<std::string>{"x"}));
}

TEST(wipeable_string, parse_hexstr)
{
  auto empty = wipeable_string("").parse_hexstr();
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->empty());
  auto bytes = wipeable_string("0aFf").parse_hexstr();
  ASSERT_TRUE(bytes);
  EXPECT_EQ(str(*bytes), "\x0a\xff");
  EXPECT_EQ(bytes->capacity(), 2u);
  for (const auto& bad : {std::string("abc"), std::string("0g"), std::string("0\0", 2), std::string("zz00")})
    EXPECT_FALSE(wipeable_string(bad).parse_hexstr()) << bad;
}

TEST(wipeable_string, hex_to_pod)
{
  struct pod32 { unsigned char data[32]; } pod;
  std::memset(&pod, 7, sizeof(pod));
  const std::string hex = "00112233445566778899AABBCCDDEEFF00112233445566778899aabbccddeeff";
  EXPECT_TRUE(wipeable_string(hex).hex_to_pod(pod));
  EXPECT_EQ(pod.data[0], 0x00);
  EXPECT_EQ(pod.data[10], 0xaa);
  EXPECT_EQ(pod.data[31], 0xff);
  std::memset(&pod, 7, sizeof(pod));
  for (const auto& bad : {hex.substr(1), hex + "0", std::string(63, '0') + "g"})
  {
    EXPECT_FALSE(wipeable_string(bad).hex_to_pod(pod));
    EXPECT_EQ(pod.data[0], 7);
  }
}

TEST(wipeable_string, assignment_and_equality)
{
  wipeable_string a("longer text");
  wipeable_string b("short");
  a = b;
  EXPECT_EQ(str(a), "short");
  EXPECT_EQ(a.capacity(), 11u);
  for (std::size_t i = 5; i < 11; ++i)
    EXPECT_EQ(a.data()[i], 0);
  EXPECT_TRUE(a == b);
  wipeable_string& alias_a = a;
  a = alias_a;
  EXPECT_EQ(str(a), "short");
  b = wipeable_string("a much longer text");
  EXPECT_EQ(str(b), "a much longer text");
  EXPECT_TRUE(a != b);
  EXPECT_FALSE(wipeable_string("ab") == wipeable_string("abc"));
  EXPECT_TRUE(wipeable_string() == wipeable_string(""));
  wipeable_string& alias_b = b;
  b = std::move(alias_b);
  EXPECT_EQ(str(b), "a much longer text");
}

TEST(wipeable_string, errors_are_logged)
{
  log_capture cap("default:ERROR");
  wipeable_string w;
  EXPECT_THROW(w.pop_back(), std::runtime_error);
  EXPECT_THROW(w.append("x", std::numeric_limits<std::size_t>::max()), std::runtime_error);
  EXPECT_EQ(cap.lines(), (std::vector<std::string>{"default|ERROR|Popping from an empty string",
                                                   "default|ERROR|Appended data too large"}));
}
