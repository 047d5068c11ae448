#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>

#include "zazorededa_core/tx_verification_utils.h"

namespace {

crypto::hash numbered(std::uint32_t n)
{
  crypto::hash h{};
  std::memcpy(h.data + 8, &n, sizeof(n));
  h.data[0] = 1; // never the all-zero value of a fresh slot
  return h;
}

TEST(data_cache, forgets_the_oldest_after_capacity_distinct_insertions)
{
  auto cache = std::make_unique<zazorededa::rct_ver_cache_t>();
  const crypto::hash first = numbered(0);
  EXPECT_FALSE(cache->contains(first));
  cache->insert(first);
  EXPECT_TRUE(cache->contains(first));

  // Repeats and lookups neither renew nor take a slot.
  cache->insert(first);
  for (std::uint32_t n = 1; n < 8192; ++n)
  {
    cache->insert(numbered(n));
    cache->insert(numbered(n));
  }
  EXPECT_TRUE(cache->contains(first));
  EXPECT_EQ(cache->size(), 8192u);

  cache->insert(numbered(8192));
  EXPECT_FALSE(cache->contains(first));
  EXPECT_TRUE(cache->contains(numbered(1)));
  EXPECT_TRUE(cache->contains(numbered(8192)));
  EXPECT_EQ(cache->size(), 8192u);

  // First in, first out: the next insertion evicts the second oldest.
  cache->insert(first);
  EXPECT_FALSE(cache->contains(numbered(1)));
  EXPECT_TRUE(cache->contains(numbered(2)));
  EXPECT_TRUE(cache->contains(first));
}

TEST(data_cache, buckets_by_the_first_eight_bytes_little_endian)
{
  crypto::hash h{};
  for (int i = 0; i < 32; ++i)
    h.data[i] = static_cast<char>(i + 1);
  EXPECT_EQ(zazorededa::hash_prefix_hasher{}(h), std::size_t(0x0807060504030201ull));
}

TEST(data_cache, small_capacity_walks_its_ring)
{
  tools::data_cache<int, 3> cache;
  for (int v : {10, 11, 12, 13})
    cache.insert(v);
  EXPECT_FALSE(cache.contains(10));
  EXPECT_TRUE(cache.contains(11) && cache.contains(12) && cache.contains(13));
  EXPECT_EQ(cache.size(), 3u);
}

} // namespace
