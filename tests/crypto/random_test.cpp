#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <set>
#include <thread>
#include <vector>

#include "crypto/crypto-ops.h"
#include "crypto/keccak.h"
#include "crypto/random.h"
#include "crypto/random_internal.h"
#include "crypto/random_scalar.h"

namespace {

// Puts a known state in place for the duration of a test and restores the real one.
struct known_state
{
  std::unique_lock<std::mutex> lock{crypto::get_random_lock()};
  keccak_state saved = crypto::detail::random_state();
  keccak_state start;
  known_state()
  {
    for (int i = 0; i < 200; ++i)
      start.b[i] = static_cast<uint8_t>(i * 7 + 1);
    crypto::detail::random_state() = start;
  }
  ~known_state() { crypto::detail::random_state() = saved; }
};

keccak_state permuted(keccak_state s, int times)
{
  for (int i = 0; i < times; ++i)
    keccakf(s.w, 24);
  return s;
}

} // namespace

TEST(random, bytes_come_from_the_permuted_state)
{
  known_state k;
  uint8_t a, b;
  generate_random_bytes_not_thread_safe(1, &a);
  generate_random_bytes_not_thread_safe(1, &b);
  EXPECT_EQ(a, permuted(k.start, 1).b[0]);
  EXPECT_EQ(b, permuted(k.start, 2).b[0]);

  crypto::detail::random_state() = k.start;
  uint8_t out[137];
  generate_random_bytes_not_thread_safe(136, out);
  EXPECT_EQ(0, std::memcmp(out, permuted(k.start, 1).b, 136));
  EXPECT_EQ(0, std::memcmp(crypto::detail::random_state().b, permuted(k.start, 1).b, 200));

  crypto::detail::random_state() = k.start;
  generate_random_bytes_not_thread_safe(137, out);
  EXPECT_EQ(0, std::memcmp(out, permuted(k.start, 1).b, 136));
  EXPECT_EQ(out[136], permuted(k.start, 2).b[0]);

  crypto::detail::random_state() = k.start;
  generate_random_bytes_not_thread_safe(0, out);
  EXPECT_EQ(0, std::memcmp(crypto::detail::random_state().b, k.start.b, 200));
}

TEST(random, extra_entropy_permutes_then_mixes)
{
  known_state k;
  add_extra_entropy_not_thread_safe(nullptr, 0);
  EXPECT_EQ(0, std::memcmp(crypto::detail::random_state().b, k.start.b, 200));
  const uint8_t one = 0x5a;
  add_extra_entropy_not_thread_safe(&one, 1);
  keccak_state expect = permuted(k.start, 1);
  expect.b[0] ^= one;
  EXPECT_EQ(0, std::memcmp(crypto::detail::random_state().b, expect.b, 200));

  std::vector<uint8_t> big(137, 0x11);
  crypto::detail::random_state() = k.start;
  add_extra_entropy_not_thread_safe(big.data(), big.size());
  expect = permuted(k.start, 1);
  for (int i = 0; i < 136; ++i)
    expect.b[i] ^= 0x11;
  expect = permuted(expect, 1);
  expect.b[0] ^= 0x11;
  EXPECT_EQ(0, std::memcmp(crypto::detail::random_state().b, expect.b, 200));
}

TEST(random, unbiased_scalars_are_canonical_nonzero_and_uniform)
{
  const int n = 16000;
  int buckets[16] = {};
  for (int i = 0; i < n; ++i) {
    unsigned char s[32];
    crypto::random32_unbiased(s);
    ASSERT_EQ(0, sc_check(s));
    ASSERT_TRUE(sc_isnonzero(s));
    ++buckets[s[0] & 15];
  }
  double chi2 = 0;
  for (int b : buckets)
    chi2 += (b - n / 16.0) * (b - n / 16.0) / (n / 16.0);
  // 15 degrees of freedom: P(chi2 > 44) < 1e-4
  EXPECT_LT(chi2, 44.0);
}

TEST(random, thread_safe_draws_differ)
{
  std::vector<std::vector<std::array<uint8_t, 32>>> results(4);
  std::vector<std::thread> threads;
  for (auto& r : results)
    threads.emplace_back([&r] {
      r.resize(500);
      for (auto& v : r)
        crypto::generate_random_bytes_thread_safe(v.size(), v.data());
    });
  for (auto& t : threads)
    t.join();
  std::set<std::array<uint8_t, 32>> all;
  for (const auto& r : results)
    all.insert(r.begin(), r.end());
  EXPECT_EQ(all.size(), 2000u);
}

TEST(random, random_device_feeds_distributions)
{
  crypto::random_device rd;
  std::uniform_int_distribution<int> dist(0, 9);
  int seen[10] = {};
  for (int i = 0; i < 1000; ++i)
    ++seen[dist(rd)];
  for (int s : seen)
    EXPECT_GT(s, 40);
}

TEST(random, rejection_bound_is_fifteen_l_exclusive)
{
  // 15 l = 0xf000...0001 3910a40b8c82308f2913ce8b72676ae3 (python: hex(15 * l))
  unsigned char v[32] = {0xe3, 0x6a, 0x67, 0x72, 0x8b, 0xce, 0x13, 0x29, 0x8f, 0x30, 0x82,
                         0x8c, 0x0b, 0xa4, 0x10, 0x39, 0x01, 0, 0, 0, 0, 0, 0, 0,
                         0, 0, 0, 0, 0, 0, 0, 0xf0};
  EXPECT_FALSE(crypto::detail::below_rejection_limit(v));
  v[0] = 0xe2;
  EXPECT_TRUE(crypto::detail::below_rejection_limit(v));
  v[0] = 0xe4;
  EXPECT_FALSE(crypto::detail::below_rejection_limit(v));
  unsigned char top[32];
  std::memset(top, 0xff, 32);
  EXPECT_FALSE(crypto::detail::below_rejection_limit(top));
  std::memset(top, 0, 32);
  EXPECT_TRUE(crypto::detail::below_rejection_limit(top));
  // the bound is a multiple of l: it reduces to zero
  v[0] = 0xe3;
  sc_reduce32(v);
  for (unsigned char b : v)
    EXPECT_EQ(b, 0);
}
