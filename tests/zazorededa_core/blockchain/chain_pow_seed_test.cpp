// The proof-of-work hash with a chain: the RandomX seed is the id of the block at the
// seed height, unless the caller gives one.
#include <gtest/gtest.h>

#include "crypto/rx-slow-hash.h"
#include "serving_fixture.h"
#include "zazorededa_basic/zazorededa_format_utils.h"
#include "zazorededa_core/tx_utils.h"

using namespace zazorededa;

namespace {

crypto::hash rx(const crypto::hash& seed, const blobdata& blob)
{
  crypto::hash h;
  EXPECT_TRUE(rx_slow_hash(seed.data, blob.data(), blob.size(), h.data));
  return h;
}

} // namespace

TEST(chain_pow_seed, seed_block_comes_from_the_chain)
{
  serving_test::fixture f;
  f.grow(2200);
  f.attach();
  block b = f.chain.top().blk;
  b.major_version = 16;
  const blobdata blob = get_block_hashing_blob(b);
  const crypto::hash genesis = f.chain.chain()[0].hash;
  const crypto::hash seed_2048 = f.chain.chain()[2048].hash;
  ASSERT_EQ(rx_seedheight(2112), 0u);
  ASSERT_EQ(rx_seedheight(2113), 2048u);

  EXPECT_EQ(get_block_longhash(f.manager.get(), b, 2112, nullptr, 0), rx(genesis, blob));
  EXPECT_EQ(get_block_longhash(f.manager.get(), b, 2113, nullptr, 0), rx(seed_2048, blob));
  // A given seed wins over the chain.
  crypto::hash given;
  given.data[5] = 5;
  EXPECT_EQ(get_block_longhash(f.manager.get(), b, 2113, &given, 0), rx(given, blob));
  // CryptoNight versions never ask the chain.
  b.major_version = 10;
  crypto::hash without_chain, with_chain;
  get_block_longhash(nullptr, b, without_chain, 2113, nullptr, 0);
  get_block_longhash(f.manager.get(), b, with_chain, 2113, nullptr, 0);
  EXPECT_EQ(with_chain, without_chain);
}
