// The manager's side of a peer exchange over real stores: sparse histories, split
// points, chain-entry answers (at most 10000 ids) and block answers.
#include <gtest/gtest.h>

#include <list>

#include "log_capture.h"
#include "common/pruning.h"
#include "oracle.h"
#include "serving_fixture.h"
#include "zazorededa_basic/zazorededa_format_utils.h"

using namespace zazorededa;

namespace {

std::vector<crypto::hash> ids_of(const std::list<crypto::hash>& l) { return {l.begin(), l.end()}; }

std::vector<crypto::hash> heights_to_ids(const serving_test::fixture& f, const std::vector<std::uint64_t>& heights)
{
  std::vector<crypto::hash> out;
  for (auto h : heights)
    out.push_back(f.chain.chain()[h].hash);
  return out;
}

crypto::hash unknown_id_chain_sync_queries(unsigned char fill = 0x33)
{
  crypto::hash h;
  std::memset(h.data, fill, sizeof(h.data));
  return h;
}

} // namespace

TEST(chain_sync, short_history_by_chain_length)
{
  struct row
  {
    std::size_t blocks;
    std::vector<std::uint64_t> heights;
  } rows[] = {
    {1, {0}},
    {2, {1, 0}},
    {12, {11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0}},
    {14, {13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 1, 0}},
    // After the dense part the gaps double: offsets 13, 17, 25, 41, 73.
    {80, {79, 78, 77, 76, 75, 74, 73, 72, 71, 70, 69, 67, 63, 55, 39, 7, 0}},
  };
  for (const auto& r : rows)
  {
    serving_test::fixture f;
    f.grow(r.blocks);
    f.attach();
    std::list<crypto::hash> ids = {unknown_id_chain_sync_queries()};
    std::uint64_t height = 0;
    ASSERT_TRUE(f.manager->get_short_chain_history(ids, height));
    EXPECT_EQ(height, r.blocks);
    ids.pop_front();
    EXPECT_EQ(ids_of(ids), heights_to_ids(f, r.heights)) << r.blocks;
  }
}

TEST(chain_sync, split_points)
{
  serving_test::fixture f;
  f.grow(30);
  f.attach();
  const crypto::hash genesis = f.chain.chain()[0].hash;
  std::uint64_t split = 99;
  ASSERT_TRUE(f.manager->find_blockchain_supplement(std::list<crypto::hash>{genesis}, split));
  EXPECT_EQ(split, 0u);
  // Newest entries unknown here, older ones ours: the newest of those.
  const std::list<crypto::hash> peer = {unknown_id_chain_sync_queries(1), unknown_id_chain_sync_queries(2), f.chain.chain()[20].hash,
                                        f.chain.chain()[12].hash, genesis};
  ASSERT_TRUE(f.manager->find_blockchain_supplement(peer, split));
  EXPECT_EQ(split, 20u);

  log_capture logs("net.p2p:ERROR,blockchain:ERROR");
  split = 99;
  EXPECT_FALSE(f.manager->find_blockchain_supplement(std::list<crypto::hash>{}, split));
  EXPECT_TRUE(logs.has("net.p2p|ERROR|Client sent wrong NOTIFY_REQUEST_CHAIN: m_block_ids.size()=0, dropping connection"));
  EXPECT_FALSE(f.manager->find_blockchain_supplement(std::list<crypto::hash>{unknown_id_chain_sync_queries(7)}, split));
  EXPECT_EQ(split, 99u);
  // One message of four lines.
  const std::string expected = "net.p2p|ERROR|Client sent wrong NOTIFY_REQUEST_CHAIN: genesis block mismatch: \n"
                               "net.p2p|ERROR|id: <" + crypto_test::hex_of(unknown_id_chain_sync_queries(7)) + ">, \n"
                               "net.p2p|ERROR|expected: <" + crypto_test::hex_of(genesis) + ">,\n"
                               "net.p2p|ERROR| dropping connection\n";
  EXPECT_TRUE(logs.has(expected)) << logs.text();
}

TEST(chain_sync, chain_entry_answers)
{
  serving_test::fixture f;
  // Work above 2^64 shows in the high word.
  f.chain.set_block_difficulty((difficulty_type(1) << 64) + 5);
  f.grow(40);
  f.attach();
  std::list<crypto::hash> history;
  std::uint64_t height;
  // The peer knows our chain up to 25.
  std::list<crypto::hash> peer = {f.chain.chain()[25].hash, f.chain.chain()[0].hash};
  NOTIFY_RESPONSE_CHAIN_ENTRY::request resp;
  ASSERT_TRUE(f.manager->find_blockchain_supplement(peer, false, resp));
  EXPECT_EQ(resp.start_height, 25u);
  EXPECT_EQ(resp.total_height, 40u);
  ASSERT_EQ(resp.m_block_ids.size(), 15u);
  ASSERT_EQ(resp.m_block_weights.size(), 15u);
  for (std::size_t i = 0; i < 15; ++i)
  {
    EXPECT_EQ(resp.m_block_ids[i], f.chain.chain()[25 + i].hash);
    EXPECT_EQ(resp.m_block_weights[i], f.chain.chain()[25 + i].weight);
  }
  const difficulty_type work = f.chain.top().cumulative_difficulty;
  EXPECT_EQ(resp.cumulative_difficulty, std::uint64_t(work));
  EXPECT_EQ(resp.cumulative_difficulty_top64, std::uint64_t(work >> 64));
  EXPECT_EQ(resp.cumulative_difficulty_top64, 40u);

  // Split at the top: the top alone.
  ASSERT_TRUE(f.manager->get_short_chain_history(history, height));
  NOTIFY_RESPONSE_CHAIN_ENTRY::request top;
  ASSERT_TRUE(f.manager->find_blockchain_supplement(history, false, top));
  EXPECT_EQ(top.start_height, top.total_height - 1);
  EXPECT_EQ(top.m_block_ids, std::vector<crypto::hash>{f.chain.top().hash});

  // Without weights.
  std::vector<crypto::hash> hashes;
  std::uint64_t start = 0, current = 0;
  ASSERT_TRUE(f.manager->find_blockchain_supplement(peer, hashes, nullptr, start, current, false));
  EXPECT_EQ(hashes, resp.m_block_ids);
  EXPECT_EQ(current, 40u);
}

TEST(chain_sync, at_most_10000_ids_and_clipped_at_pruned_data)
{
  serving_test::fixture f;
  f.grow(10050);
  f.attach();
  std::list<crypto::hash> peer = {f.chain.chain()[20].hash, f.chain.chain()[0].hash};
  NOTIFY_RESPONSE_CHAIN_ENTRY::request resp;
  ASSERT_TRUE(f.manager->find_blockchain_supplement(peer, false, resp));
  ASSERT_EQ(resp.m_block_ids.size(), 10000u);
  EXPECT_EQ(resp.m_block_ids.front(), f.chain.chain()[20].hash);
  EXPECT_EQ(resp.m_block_ids.back(), f.chain.chain()[10019].hash);
  EXPECT_EQ(resp.m_block_weights.size(), 10000u);
  // From the genesis: also 10000.
  std::vector<crypto::hash> hashes;
  std::uint64_t start = 0, current = 0;
  ASSERT_TRUE(f.manager->find_blockchain_supplement(std::list<crypto::hash>{f.chain.chain()[0].hash}, hashes, nullptr,
                                                    start, current, false));
  EXPECT_EQ(hashes.size(), 10000u);
  EXPECT_EQ(start, 0u);

  // Pruned to the first of eight stripes: this node keeps blocks 0 to 4095 and the last
  // 5500 (from 4550) whole.
  ASSERT_TRUE(f.db->prune_blockchain(tools::make_pruning_seed(1, 3)));
  const auto supplement_from = [&](std::uint64_t split, std::vector<crypto::hash>& out) {
    out.clear();
    return f.manager->find_blockchain_supplement(
      std::list<crypto::hash>{f.chain.chain()[split].hash, f.chain.chain()[0].hash}, out, nullptr, start, current, true);
  };
  ASSERT_TRUE(supplement_from(20, hashes));
  EXPECT_EQ(hashes.size(), 4096u - 20);
  EXPECT_EQ(hashes.back(), f.chain.chain()[4095].hash);
  log_capture logs("blockchain:DEBUG");
  EXPECT_FALSE(supplement_from(4100, hashes));
  EXPECT_TRUE(logs.has("blockchain|DEBUG|We only have a pruned version of the common ancestor"));
  ASSERT_TRUE(supplement_from(5000, hashes));
  EXPECT_EQ(hashes.size(), 5050u);
  // Unclipped, the pruned blocks' ids are still served.
  hashes.clear();
  ASSERT_TRUE(f.manager->find_blockchain_supplement(
    std::list<crypto::hash>{f.chain.chain()[4100].hash, f.chain.chain()[0].hash}, hashes, nullptr, start, current, false));
  EXPECT_EQ(hashes.size(), 5950u);
}

TEST(chain_sync, block_answers)
{
  serving_test::fixture f;
  f.grow(20, [](std::uint64_t h) {
    test_chain::block_contents c;
    c.v2_txs = h % 3;
    return c;
  });
  f.attach();
  std::vector<BlockchainDB::block_entry> blocks;
  std::uint64_t total = 0, start = 0;
  EXPECT_FALSE(f.manager->find_blockchain_supplement(20, {}, blocks, total, start, false, false, 100, 100));
  ASSERT_TRUE(f.manager->find_blockchain_supplement(19, {}, blocks, total, start, false, false, 100, 100));
  ASSERT_EQ(blocks.size(), 1u);
  EXPECT_EQ(blocks[0].first.first, f.chain.top().blob);
  EXPECT_EQ(start, 19u);
  EXPECT_EQ(total, 20u);

  // From the split point of a peer list, with the miner transaction ids asked for.
  blocks.clear();
  const std::list<crypto::hash> peer = {f.chain.chain()[10].hash, f.chain.chain()[0].hash};
  ASSERT_TRUE(f.manager->find_blockchain_supplement(0, peer, blocks, total, start, false, true, 4, 100));
  EXPECT_EQ(start, 10u);
  ASSERT_EQ(blocks.size(), 4u);
  for (std::size_t i = 0; i < 4; ++i)
  {
    const auto& b = f.chain.chain()[10 + i];
    EXPECT_EQ(blocks[i].first.first, b.blob);
    EXPECT_EQ(blocks[i].first.second, get_transaction_hash(b.blk.miner_tx));
    ASSERT_EQ(blocks[i].second.size(), b.txs.size());
    for (std::size_t t = 0; t < b.txs.size(); ++t)
      EXPECT_EQ(blocks[i].second[t].second, b.txs[t].second);
  }
  // A genesis mismatch refuses the whole request.
  blocks.clear();
  EXPECT_FALSE(f.manager->find_blockchain_supplement(0, {unknown_id_chain_sync_queries()}, blocks, total, start, false, false, 4, 100));
  EXPECT_TRUE(blocks.empty());
}
