// Proof-of-work test against cases decided by Python's unbounded integers.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "orvik/hex.h"
#include "zazorededa_basic/difficulty.h"

namespace {

using zazorededa::difficulty_type;

struct pow_case
{
  crypto::hash hash;
  difficulty_type difficulty;
  bool met;
  std::string text;
};

difficulty_type parse_hex128(const std::string& s)
{
  difficulty_type v = 0;
  for (char c : s)
    v = (v << 4) | difficulty_type(c <= '9' ? c - '0' : c - 'a' + 10);
  return v;
}

std::vector<pow_case> python_cases()
{
  const std::string cmd =
    std::string(TAVREL_PYTHON) + " " + TAVREL_SOURCE_DIR "/tests/zazorededa_basic/check_hash_cases.py";
  FILE* p = ::popen(cmd.c_str(), "r");
  std::vector<pow_case> cases;
  if (!p)
    return cases;
  std::string out;
  char buf[4096];
  while (std::size_t n = std::fread(buf, 1, sizeof(buf), p))
    out.append(buf, n);
  EXPECT_EQ(0, ::pclose(p));
  std::istringstream in(out);
  std::string h, d;
  int met;
  while (in >> h >> d >> met)
  {
    pow_case c;
    std::string bytes;
    EXPECT_TRUE(orvik::from_hex::to_string(bytes, h)) << h;
    EXPECT_EQ(32u, bytes.size());
    std::memcpy(c.hash.data, bytes.data(), 32);
    c.difficulty = parse_hex128(d);
    c.met = met == 1;
    c.text = h + " " + d;
    cases.push_back(c);
  }
  return cases;
}

crypto::hash hash_of_words(std::uint64_t w0, std::uint64_t w1, std::uint64_t w2, std::uint64_t w3)
{
  crypto::hash h;
  const std::uint64_t w[4] = {w0, w1, w2, w3};
  for (int i = 0; i < 4; ++i)
    for (int b = 0; b < 8; ++b)
      reinterpret_cast<unsigned char*>(h.data)[8 * i + b] = static_cast<unsigned char>(w[i] >> (8 * b));
  return h;
}

} // namespace

TEST(difficulty, check_hash_agrees_with_python)
{
  const std::vector<pow_case> cases = python_cases();
  ASSERT_GT(cases.size(), 2500u);
  std::size_t met = 0;
  for (const pow_case& c : cases)
  {
    EXPECT_EQ(c.met, zazorededa::check_hash(c.hash, c.difficulty)) << c.text;
    EXPECT_EQ(c.met, zazorededa::check_hash_128(c.hash, c.difficulty)) << c.text;
    if (zazorededa::difficulty_high(c.difficulty) == 0)
    {
      EXPECT_EQ(c.met, zazorededa::check_hash_64(c.hash, zazorededa::difficulty_low(c.difficulty))) << c.text;
    }
    met += c.met;
  }
  // Both answers occur often enough to mean something.
  EXPECT_GT(met, 500u);
  EXPECT_GT(cases.size() - met, 500u);
}

TEST(difficulty, edges)
{
  const crypto::hash zero = hash_of_words(0, 0, 0, 0);
  const crypto::hash ones = hash_of_words(~0ull, ~0ull, ~0ull, ~0ull);
  EXPECT_TRUE(zazorededa::check_hash(ones, 0));
  EXPECT_TRUE(zazorededa::check_hash(ones, 1));
  EXPECT_FALSE(zazorededa::check_hash(ones, 2));
  EXPECT_TRUE(zazorededa::check_hash(zero, ~difficulty_type(0)));
  // 2^224 * 2^32 is exactly 2^256; one less passes.
  EXPECT_FALSE(zazorededa::check_hash_64(hash_of_words(0, 0, 0, 1ull << 32), 1ull << 32));
  EXPECT_TRUE(zazorededa::check_hash_64(hash_of_words(~0ull, ~0ull, ~0ull, (1ull << 32) - 1), 1ull << 32));
  // (1 + 2^64 + 2^128 + 2^192) * (2^64 - 1) = 2^256 - 1 on both paths.
  const crypto::hash h = hash_of_words(1, 1, 1, 1);
  EXPECT_TRUE(zazorededa::check_hash(h, ~0ull));
  EXPECT_TRUE(zazorededa::check_hash_128(h, ~0ull));
  EXPECT_FALSE(zazorededa::check_hash(hash_of_words(2, 1, 1, 1), ~0ull));
  // 2^64 takes the wide path: 2^192 * 2^64 = 2^256 fails, 2^192 - 1 passes.
  const difficulty_type two64 = difficulty_type(1) << 64;
  EXPECT_FALSE(zazorededa::check_hash(hash_of_words(0, 0, 0, 1), two64));
  EXPECT_TRUE(zazorededa::check_hash(hash_of_words(~0ull, ~0ull, ~0ull, 0), two64));
}

TEST(difficulty, hex_text)
{
  EXPECT_EQ("0x0", zazorededa::hex(0));
  EXPECT_EQ("0xff", zazorededa::hex(255));
  EXPECT_EQ("0x10000000000000000", zazorededa::hex(difficulty_type(1) << 64));
  EXPECT_EQ("0xffffffffffffffffffffffffffffffff", zazorededa::hex(~difficulty_type(0)));
}
