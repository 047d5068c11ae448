// A block answer to a peer over blocks of about 52 MiB each: the byte budget of 100 MiB
// ends the answer, but never before three blocks.
#include <gtest/gtest.h>

#include "serving_fixture.h"
#include "zazorededa_basic/zazorededa_format_utils.h"

using namespace zazorededa;

namespace {

constexpr std::size_t BIG = 52u << 20;

// A block on the chain carrying one transaction of about the given size.
void add_block_of(serving_test::fixture& f, std::size_t size)
{
  transaction tx = f.chain.make_v2_tx(1, 2, 3);
  tx.extra.assign(size, 0x42);
  test_chain::signed_transaction s;
  s.blob = tx_to_blob(tx);
  if (!parse_and_validate_tx_from_blob(s.blob, s.tx))
    throw std::runtime_error("a large transaction does not parse");
  s.hash = get_transaction_hash(s.tx);
  test_chain::block_contents c;
  c.real_txs.push_back(std::move(s));
  f.clock->advance_us(60000000);
  const test_chain::built_block& b = f.chain.next(c);
  // A batch makes room for the block's bytes first.
  f.db->batch_start(1, 2 * size);
  test_chain::builder::add_to(*f.db, b);
  f.db->batch_stop();
}

} // namespace

TEST(chain_sync_large, the_byte_budget_stops_an_answer_after_three_blocks)
{
  serving_test::fixture f;
  f.grow(2);
  for (int i = 0; i < 3; ++i)
    add_block_of(f, BIG);
  add_block_of(f, 1000);
  f.attach();

  std::vector<BlockchainDB::block_entry> blocks;
  std::uint64_t total = 0, start = 0;
  // The first two already pass 100 MiB; the third still comes, the small fourth not.
  ASSERT_TRUE(f.manager->find_blockchain_supplement(2, {}, blocks, total, start, false, false, 100, 100));
  EXPECT_EQ(6u, total);
  EXPECT_EQ(2u, start);
  ASSERT_EQ(3u, blocks.size());
  for (std::size_t i = 0; i < 3; ++i)
  {
    const auto& b = f.chain.chain()[2 + i];
    EXPECT_EQ(b.blob, blocks[i].first.first) << i;
    ASSERT_EQ(1u, blocks[i].second.size());
    EXPECT_EQ(b.txs[0].second.size(), blocks[i].second[0].second.size());
    EXPECT_TRUE(b.txs[0].second == blocks[i].second[0].second) << i;
  }
  // Below 100 MiB the answer runs to the chain's end.
  blocks.clear();
  ASSERT_TRUE(f.manager->find_blockchain_supplement(4, {}, blocks, total, start, false, false, 100, 100));
  EXPECT_EQ(2u, blocks.size());
}
