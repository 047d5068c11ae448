#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <stdexcept>
#include <vector>

#include "common/aligned.h"
#include "common/combinator.h"
#include "common/wide_arith.h"

TEST(div128_64, agrees_with_int128)
{
  std::mt19937_64 rng(12345);
  for (int i = 0; i < 200000; ++i)
  {
    std::uint64_t hi = rng(), lo = rng(), d = rng();
    // Also small divisors, small high halves and powers of two.
    switch (i % 4)
    {
      case 1: d >>= (rng() % 64); break;
      case 2: hi >>= (rng() % 64); break;
      case 3: d = std::uint64_t(1) << (rng() % 64); break;
    }
    if (d == 0)
      d = 1;
    std::uint64_t qh, ql, rh = 7, rl;
    div128_64(hi, lo, d, &qh, &ql, &rh, &rl);
    const unsigned __int128 n = (static_cast<unsigned __int128>(hi) << 64) | lo;
    const unsigned __int128 q = n / d;
    ASSERT_EQ(qh, static_cast<std::uint64_t>(q >> 64)) << hi << " " << lo << " " << d;
    ASSERT_EQ(ql, static_cast<std::uint64_t>(q)) << hi << " " << lo << " " << d;
    ASSERT_EQ(rh, 0u);
    ASSERT_EQ(rl, static_cast<std::uint64_t>(n % d)) << hi << " " << lo << " " << d;
  }
}

TEST(div128_64, edges)
{
  std::uint64_t qh, ql, rl;
  div128_64(1, 0, 2, &qh, &ql, nullptr, nullptr);
  EXPECT_EQ(qh, 0u);
  EXPECT_EQ(ql, std::uint64_t(1) << 63);
  div128_64(UINT64_MAX, UINT64_MAX, UINT64_MAX, &qh, &ql, nullptr, &rl);
  EXPECT_EQ(qh, 1u);
  EXPECT_EQ(ql, 1u);
  EXPECT_EQ(rl, 0u);
  div128_64(UINT64_MAX - 1, UINT64_MAX, UINT64_MAX, &qh, &ql, nullptr, &rl);
  EXPECT_EQ(qh, 0u);
  EXPECT_EQ(ql, UINT64_MAX);
  EXPECT_EQ(rl, UINT64_MAX - 1);
  try
  {
    div128_64(1, 2, 0, &qh, &ql, nullptr, nullptr);
    FAIL();
  }
  catch (const std::overflow_error& e)
  {
    EXPECT_STREQ(e.what(), "Division by zero.");
  }
}

TEST(combinations_count, small_table)
{
  EXPECT_EQ(tools::combinations_count(0, 5), 1u);
  EXPECT_EQ(tools::combinations_count(2, 5), 10u);
  EXPECT_EQ(tools::combinations_count(5, 5), 1u);
  EXPECT_EQ(tools::combinations_count(0, 0), 1u);
  EXPECT_EQ(tools::combinations_count(30, 60), 118264581564861424ull);
  try
  {
    tools::combinations_count(6, 5);
    FAIL();
  }
  catch (const std::runtime_error& e)
  {
    EXPECT_STREQ(e.what(), "k must not be greater than n");
  }
  // Against Pascal's triangle in 128-bit arithmetic, as far as 64-bit products stay exact.
  std::vector<std::vector<unsigned __int128>> pascal(63);
  for (std::uint32_t n = 0; n < pascal.size(); ++n)
  {
    pascal[n].assign(n + 1, 1);
    for (std::uint32_t k = 1; k < n; ++k)
      pascal[n][k] = pascal[n - 1][k - 1] + pascal[n - 1][k];
    for (std::uint32_t k = 0; k <= n; ++k)
      ASSERT_EQ(tools::combinations_count(k, n), static_cast<std::uint64_t>(pascal[n][k])) << k << " of " << n;
  }
}

TEST(aligned, malloc_and_realloc)
{
  void* p = aligned_malloc(100, 64);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(p) % 64, 0u);
  std::memset(p, 0x5c, 100);
  EXPECT_EQ(aligned_malloc(100, 48), nullptr);
  EXPECT_EQ(aligned_malloc(100, 0), nullptr);
  EXPECT_EQ(aligned_malloc(SIZE_MAX - 10, 16), nullptr);
  EXPECT_EQ(aligned_malloc(SIZE_MAX - 63 - 32, 64), nullptr);

  EXPECT_EQ(aligned_realloc(p, 50, 64), p);       // smaller: same block
  EXPECT_EQ(aligned_realloc(p, 200, 32), nullptr); // other alignment: refused, block intact
  EXPECT_EQ(aligned_realloc(p, 200, 3), nullptr);
  void* q = aligned_realloc(p, 4096, 64);
  ASSERT_NE(q, nullptr);
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(q) % 64, 0u);
  for (int i = 0; i < 100; ++i)
    ASSERT_EQ(static_cast<unsigned char*>(q)[i], 0x5c);
  EXPECT_EQ(aligned_realloc(q, 0, 64), nullptr); // frees
  void* r = aligned_realloc(nullptr, 10, 4096);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(r) % 4096, 0u);
  aligned_free(r);
  aligned_free(nullptr);
}

TEST(aligned_death, double_and_foreign_free)
{
  GTEST_FLAG_SET(death_test_style, "threadsafe");
#if !defined(TAVREL_ADDRESS_SANITIZER_RUNTIME)
  // The check reads the header of a block already given back, which AddressSanitizer
  // reports itself before the guard can. The allocator may also have reused the
  // header's first word for its own lists, so the message can be either one.
  EXPECT_EXIT({
    void* p = aligned_malloc(16, 16);
    aligned_free(p);
    aligned_free(p);
  }, ::testing::ExitedWithCode(1), "Double free detected|Freeing unallocated memory");
#endif
  EXPECT_EXIT({
    alignas(16) unsigned char buf[64] = {};
    aligned_free(buf + 32);
  }, ::testing::ExitedWithCode(1), "Freeing unallocated memory");
  EXPECT_EXIT({
    alignas(16) unsigned char buf[64] = {};
    aligned_realloc(buf + 32, 100, 16);
  }, ::testing::ExitedWithCode(1), "Freeing unallocated memory");
}
