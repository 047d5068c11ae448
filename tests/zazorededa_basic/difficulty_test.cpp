// Proof-of-work test against cases decided by Python's unbounded integers.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "orvik/hex.h"
#include "zazorededa_basic/difficulty.h"
#include "test_paths.h"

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
    std::string(TAVREL_PYTHON) + " " + test_paths::source("/tests/zazorededa_basic/check_hash_cases.py");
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

namespace {

struct retarget_case
{
  std::string form;
  std::uint64_t target;
  std::vector<std::uint64_t> timestamps;
  std::vector<difficulty_type> cumulative;
  difficulty_type expected;
};

std::string read_all(FILE* f)
{
  std::string out;
  char buf[65536];
  while (std::size_t n = std::fread(buf, 1, sizeof(buf), f))
    out.append(buf, n);
  return out;
}

const std::string retarget_file = test_paths::source("/tests/data/zazorededa_basic/retarget_vectors.txt");

std::vector<retarget_case> retarget_cases()
{
  std::vector<retarget_case> cases;
  FILE* f = std::fopen(retarget_file.c_str(), "r");
  if (!f)
    return cases;
  std::istringstream in(read_all(f));
  std::fclose(f);
  for (std::string line; std::getline(in, line);)
  {
    std::istringstream l(line);
    retarget_case c;
    std::size_t n;
    l >> c.form >> c.target >> n;
    c.timestamps.resize(n);
    for (auto& t : c.timestamps)
      l >> t;
    l >> n;
    std::string h;
    for (std::size_t i = 0; i < n; ++i)
    {
      l >> h;
      c.cumulative.push_back(parse_hex128(h));
    }
    l >> h;
    c.expected = parse_hex128(h);
    EXPECT_FALSE(l.fail()) << line.substr(0, 80);
    cases.push_back(std::move(c));
  }
  return cases;
}

std::vector<difficulty_type> steady_chain(std::size_t n, difficulty_type step, difficulty_type start = 0)
{
  std::vector<difficulty_type> k;
  for (std::size_t i = 0; i < n; ++i)
    k.push_back(start + step * (i + 1));
  return k;
}

std::vector<std::uint64_t> times_every(std::size_t n, std::uint64_t gap, std::uint64_t start = 1789516800)
{
  std::vector<std::uint64_t> t;
  for (std::size_t i = 0; i < n; ++i)
    t.push_back(start + gap * i);
  return t;
}

} // namespace

TEST(difficulty, retargeting_agrees_with_python)
{
  const std::vector<retarget_case> cases = retarget_cases();
  ASSERT_GT(cases.size(), 200u);
  std::size_t zeros = 0;
  for (const retarget_case& c : cases)
  {
    const std::string what = c.form + " n=" + std::to_string(c.timestamps.size());
    if (c.form == "std")
    {
      EXPECT_EQ(c.expected, zazorededa::next_difficulty(c.timestamps, c.cumulative, c.target)) << what;
    }
    else if (c.form == "fast")
    {
      EXPECT_EQ(c.expected, zazorededa::next_difficulty_fast_experimental(c.timestamps, c.cumulative, c.target))
        << what;
    }
    else
    {
      ASSERT_EQ("std64", c.form);
      std::vector<std::uint64_t> k;
      for (difficulty_type d : c.cumulative)
        k.push_back(zazorededa::difficulty_low(d));
      EXPECT_EQ(c.expected, zazorededa::next_difficulty_64(c.timestamps, k, c.target)) << what;
    }
    zeros += c.expected == 0;
  }
  EXPECT_GT(zeros, 10u);
  EXPECT_LT(zeros, cases.size() / 4);
}

TEST(difficulty, retarget_vectors_match_their_script)
{
  const std::string cmd =
    std::string(TAVREL_PYTHON) + " " + test_paths::source("/tests/data/zazorededa_basic/retarget_vectors.py");
  FILE* p = ::popen(cmd.c_str(), "r");
  ASSERT_TRUE(p);
  const std::string fresh = read_all(p);
  EXPECT_EQ(0, ::pclose(p));
  FILE* f = std::fopen(retarget_file.c_str(), "r");
  ASSERT_TRUE(f);
  const std::string committed = read_all(f);
  std::fclose(f);
  EXPECT_TRUE(fresh == committed);
}

TEST(difficulty, retarget_edges)
{
  using zazorededa::next_difficulty;
  using zazorededa::next_difficulty_64;
  using zazorededa::next_difficulty_fast_experimental;
  // Empty and single entries.
  EXPECT_EQ(1u, next_difficulty({}, {}, 60));
  EXPECT_EQ(1u, next_difficulty({5}, {7}, 60));
  EXPECT_EQ(1u, next_difficulty_64({}, {}, 60));
  EXPECT_EQ(1u, next_difficulty_64({5}, {7}, 60));
  EXPECT_EQ(1u, next_difficulty_fast_experimental({}, {}, 60));
  EXPECT_EQ(1u, next_difficulty_fast_experimental({5}, {7}, 60));
  EXPECT_EQ(0u, next_difficulty_fast_experimental({}, {}, 0));
  // Unequal lengths: 0 from every form, never a read past the shorter vector.
  EXPECT_EQ(0u, next_difficulty(times_every(10, 60), steady_chain(9, 100), 60));
  EXPECT_EQ(0u, next_difficulty({1}, {}, 60));
  EXPECT_EQ(0u, next_difficulty_64(times_every(10, 60), {1, 2, 3}, 60));
  EXPECT_EQ(0u, next_difficulty_fast_experimental(times_every(3, 60), steady_chain(2, 100), 60));

  // Equal timestamps: the span counts as one second.
  EXPECT_EQ(difficulty_type(900) * 60, next_difficulty(std::vector<std::uint64_t>(10, 77), steady_chain(10, 100), 60));

  // Out-of-order timestamps are sorted, difficulties are not.
  std::vector<std::uint64_t> t = times_every(10, 60);
  std::swap(t[0], t[9]);
  const std::vector<std::uint64_t> t_copy = t;
  EXPECT_EQ(100u, next_difficulty(t, steady_chain(10, 100), 60));
  EXPECT_EQ(t_copy, t); // the caller's vector is not touched

  // 601 entries: one cut at the start, none at the end.
  {
    std::vector<std::uint64_t> ts = times_every(601, 60);
    std::vector<difficulty_type> k = steady_chain(601, 100);
    k[0] = 1000000; // ignored: entry 0 is cut
    ts[600] += 6000; // kept: the last entry takes part
    EXPECT_EQ((difficulty_type(599 * 100) * 60 + (599 * 60 + 6000) - 1) / (599 * 60 + 6000),
              next_difficulty(ts, k, 60));
  }
  // 735 entries: the standard form never sees the last 15, the fast one never the first 675.
  {
    std::vector<std::uint64_t> ts = times_every(735, 60);
    std::vector<difficulty_type> k = steady_chain(735, 1000);
    const difficulty_type standard = next_difficulty(ts, k, 60);
    const difficulty_type fast = next_difficulty_fast_experimental(ts, k, 60);
    EXPECT_EQ(1000u, standard);
    EXPECT_EQ(1000u, fast);
    std::vector<std::uint64_t> late = ts;
    std::vector<difficulty_type> klate = k;
    for (std::size_t i = 720; i < 735; ++i)
    {
      late[i] += 100000;
      klate[i] += difficulty_type(1) << 100;
    }
    EXPECT_EQ(standard, next_difficulty(late, klate, 60));
    EXPECT_NE(fast, next_difficulty_fast_experimental(late, klate, 60));
    std::vector<std::uint64_t> early = ts;
    std::vector<difficulty_type> kearly = k;
    for (std::size_t i = 0; i < 675; ++i)
    {
      early[i] = 7;
      kearly[i] = i; // still increasing, far from the rest
    }
    EXPECT_EQ(fast, next_difficulty_fast_experimental(early, kearly, 60));
    EXPECT_NE(standard, next_difficulty(early, kearly, 60));
  }
  // 51 entries: the fast form cuts one at the start.
  {
    std::vector<std::uint64_t> ts = times_every(51, 60);
    std::vector<difficulty_type> k = steady_chain(51, 100);
    ts[0] = 0;
    EXPECT_EQ(100u, next_difficulty_fast_experimental(ts, k, 60));
  }
  // Equal consecutive cumulative difficulties: the fast form refuses, the standard one does not check.
  {
    std::vector<difficulty_type> k = steady_chain(20, 100);
    k[11] = k[10];
    EXPECT_EQ(0u, next_difficulty_fast_experimental(times_every(20, 60), k, 60));
    EXPECT_NE(0u, next_difficulty(times_every(20, 60), k, 60));
  }
  // Too large for the result type: 0, never a truncated value.
  {
    const difficulty_type top = ~difficulty_type(0);
    EXPECT_EQ(0u, next_difficulty(times_every(2, 1), {0, top}, 2));
    EXPECT_EQ(top, next_difficulty(times_every(2, 1), {0, top}, 1));
    EXPECT_EQ(0u, next_difficulty_64(times_every(2, 1), {0, ~0ull}, 2));
    EXPECT_EQ(0u, next_difficulty_64(times_every(2, 2), {0, ~0ull}, 1)); // adding span - 1 overflows
    EXPECT_EQ(~0ull, next_difficulty_64(times_every(2, 1), {0, ~0ull}, 1));
  }
}
