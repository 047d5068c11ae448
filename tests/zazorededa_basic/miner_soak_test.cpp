// Real mining of version-16 templates: RandomX hashes of the header blob, two
// workers marked as RandomX mining threads, blocks that meet their difficulty.
#include <gtest/gtest.h>

#include <set>

#include "address_samples.h"
#include "crypto/rx-slow-hash.h"
#include "miner_test_support.h"

namespace {

using namespace miner_testing;

const char seed_text[33] = "tavrel soak test seed hash 32 by";

bool randomx_hash(const zazorededa::block& b, crypto::hash& out)
{
  const zazorededa::blobdata blob = zazorededa::get_block_hashing_blob(b);
  return rx_slow_hash(seed_text, blob.data(), blob.size(), out.data);
}

} // namespace

TEST(miner_soak, mines_version_16_through_randomx)
{
  template_handler handler;
  handler.m_major_version = 16;
  handler.m_difficulty = 3;
  std::mutex lock;
  std::set<std::uint32_t> rx_threads;
  zazorededa::miner m(&handler, [&](const zazorededa::block& b, std::uint64_t, const crypto::hash*, unsigned,
                                    crypto::hash& out) {
    {
      std::lock_guard<std::mutex> l(lock);
      rx_threads.insert(rx_get_miner_thread());
    }
    if (!randomx_hash(b, out))
      std::memset(out.data, 0xff, sizeof(out.data));
    return true;
  });
  handler.m_miner = &m;
  ASSERT_TRUE(m.start(address_samples::sample_address(), 2));
  EXPECT_TRUE(wait_until([&] { return handler.found_count() >= 6; }, 900000));
  m.stop();
  std::lock_guard<std::mutex> l(handler.m_lock);
  ASSERT_GE(handler.m_found.size(), 6u);
  std::set<std::uint64_t> heights;
  for (const zazorededa::block& b : handler.m_found)
  {
    EXPECT_EQ(16, b.major_version);
    crypto::hash h;
    ASSERT_TRUE(randomx_hash(b, h));
    EXPECT_TRUE(zazorededa::check_hash(h, 3));
    heights.insert(std::get<zazorededa::txin_gen>(b.miner_tx.vin[0]).height);
  }
  EXPECT_GE(heights.size(), 2u); // templates moved on after accepted blocks
  EXPECT_EQ((std::set<std::uint32_t>{1, 2}), rx_threads);
}
