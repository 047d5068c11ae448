// The nonce search for one block: start, end of the range, thread counts, wide difficulties.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "common/system.h"
#include "zazorededa_basic/miner.h"

namespace {

using zazorededa::block;
using zazorededa::difficulty_type;
using zazorededa::miner;

struct call
{
  std::uint32_t nonce;
  std::uint64_t height;
  const crypto::hash* seed;
  unsigned threads;
};

// Misses (all-ones hash) until the nonce reaches hit_at, then hits (zero hash).
struct scripted_hasher
{
  std::uint32_t hit_at = 0;
  bool ever_hits = true;
  std::vector<call> calls;

  zazorededa::get_block_hash_t fn()
  {
    return [this](const block& b, std::uint64_t h, const crypto::hash* seed, unsigned threads, crypto::hash& out) {
      calls.push_back({b.nonce, h, seed, threads});
      std::memset(out.data, ever_hits && b.nonce >= hit_at ? 0 : 0xff, sizeof(out.data));
      return true;
    };
  }
};

block sample_block(std::uint32_t nonce)
{
  block b;
  b.major_version = 1;
  b.nonce = nonce;
  b.miner_tx.vin.push_back(zazorededa::txin_gen{0});
  b.cached_hash_valid = true; // must be cleared by the search
  return b;
}

} // namespace

TEST(nonce_search, difficulty_one_takes_the_first_nonce)
{
  scripted_hasher h;
  h.ever_hits = false; // every hash meets difficulty 1 anyway
  block b = sample_block(777);
  EXPECT_TRUE(miner::find_nonce_for_given_block(h.fn(), b, 1, 0));
  ASSERT_EQ(1u, h.calls.size());
  EXPECT_EQ(777u, b.nonce);
  EXPECT_EQ(0u, h.calls[0].height);
  EXPECT_EQ(nullptr, h.calls[0].seed);
  EXPECT_FALSE(b.cached_hash_valid);
}

TEST(nonce_search, end_of_the_range)
{
  scripted_hasher h;
  h.ever_hits = false;
  block b = sample_block(0xFFFFFFFEu);
  EXPECT_FALSE(miner::find_nonce_for_given_block(h.fn(), b, 2, 5));
  EXPECT_EQ(1u, h.calls.size());
  EXPECT_EQ(0xFFFFFFFFu, b.nonce);
  EXPECT_FALSE(b.cached_hash_valid);

  block c = sample_block(0xFFFFFFFFu);
  EXPECT_FALSE(miner::find_nonce_for_given_block(h.fn(), c, 2, 5));
  EXPECT_EQ(1u, h.calls.size()); // no further call
  EXPECT_FALSE(c.cached_hash_valid);
}

TEST(nonce_search, searches_upwards_from_the_given_nonce)
{
  const crypto::hash seed{};
  struct row
  {
    difficulty_type difficulty;
    unsigned threads;
  };
  const row rows[] = {
    {100, 0},
    {101, tools::get_max_concurrency()},
    {difficulty_type(1) << 64, tools::get_max_concurrency()}, // the wide path
    {~difficulty_type(0), tools::get_max_concurrency()},
  };
  for (const row& r : rows)
  {
    scripted_hasher h;
    h.hit_at = 1003;
    block b = sample_block(1000);
    EXPECT_TRUE(miner::find_nonce_for_given_block(h.fn(), b, r.difficulty, 9, &seed));
    EXPECT_EQ(1003u, b.nonce);
    ASSERT_EQ(4u, h.calls.size());
    for (std::size_t i = 0; i < h.calls.size(); ++i)
    {
      EXPECT_EQ(1000u + i, h.calls[i].nonce);
      EXPECT_EQ(r.threads, h.calls[i].threads);
      EXPECT_EQ(9u, h.calls[i].height);
      EXPECT_EQ(&seed, h.calls[i].seed);
    }
  }
}

TEST(nonce_search, a_hash_that_only_meets_small_difficulties)
{
  // 2^255 meets 1 but not 2; the search then walks on.
  scripted_hasher h;
  std::vector<std::uint32_t> seen;
  auto fn = [&](const block& b, std::uint64_t, const crypto::hash*, unsigned, crypto::hash& out) {
    seen.push_back(b.nonce);
    std::memset(out.data, 0, sizeof(out.data));
    out.data[31] = b.nonce < 12 ? char(0x80) : 0;
    return true;
  };
  block b = sample_block(10);
  EXPECT_TRUE(miner::find_nonce_for_given_block(fn, b, 2, 0));
  EXPECT_EQ((std::vector<std::uint32_t>{10, 11, 12}), seen);
  block c = sample_block(10);
  seen.clear();
  EXPECT_TRUE(miner::find_nonce_for_given_block(fn, c, 1, 0));
  EXPECT_EQ(10u, c.nonce);
}
