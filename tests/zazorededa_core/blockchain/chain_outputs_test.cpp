// Output queries of the manager over a real store, judged against the builder's own
// numbering of the chain's outputs: get-outputs answers, distributions of amount 0 and
// of a clear amount, histogram pass-through, mature counts.
#include <gtest/gtest.h>

#include "ringct/rctOps.h"
#include "serving_fixture.h"

using namespace zazorededa;

namespace {

// 50 blocks: real coinbases (one RingCT output each from height 1, the genesis pays two
// clear amounts) and made-up version-1 transactions with outputs of 10 and 20 every
// third block.
struct outputs_fixture : serving_test::fixture
{
  outputs_fixture()
  {
    chain.set_miner(miner);
    grow(50, [](std::uint64_t h) {
      test_chain::block_contents c;
      c.v1_txs = h % 3 == 0 ? 1 : 0;
      c.outputs = 2;
      return c;
    });
    attach();
  }

  // Cumulative count of outputs of the amount at heights up to each height, from the
  // builder's ledger.
  std::vector<std::uint64_t> cumulative(std::uint64_t amount) const
  {
    std::vector<std::uint64_t> per_height(chain.chain().size(), 0);
    for (const auto& o : chain.txs().outputs_of_amount(amount))
      ++per_height[o.height];
    for (std::size_t i = 1; i < per_height.size(); ++i)
      per_height[i] += per_height[i - 1];
    return per_height;
  }
};

} // namespace

TEST(chain_outputs, get_outs_answers)
{
  outputs_fixture f;
  const auto& rct = f.chain.txs().outputs_of_amount(0);
  const auto& tens = f.chain.txs().outputs_of_amount(10);
  ASSERT_GE(rct.size(), 49u);
  ASSERT_GE(tens.size(), 10u);

  COMMAND_RPC_GET_OUTPUTS_BIN::request req;
  req.get_txid = false;
  req.outputs = {{0, 3}, {10, 2}, {0, 48}};
  COMMAND_RPC_GET_OUTPUTS_BIN::response res;
  ASSERT_TRUE(f.manager->get_outs(req, res));
  ASSERT_EQ(res.outs.size(), 3u);
  EXPECT_EQ(res.outs[0].key, rct[3].key);
  EXPECT_EQ(res.outs[0].mask, rct[3].commitment);
  EXPECT_EQ(res.outs[0].height, rct[3].height);
  EXPECT_EQ(res.outs[1].key, tens[2].key);
  EXPECT_EQ(res.outs[1].mask, rct::zeroCommit(10));
  EXPECT_EQ(res.outs[1].height, tens[2].height);
  for (const auto& o : res.outs)
    EXPECT_EQ(o.txid, crypto::hash{});
  // Coinbases unlock 60 blocks after their own: at height 50 none is; the version-1
  // outputs carry no unlock time.
  EXPECT_FALSE(res.outs[0].unlocked);
  EXPECT_TRUE(res.outs[1].unlocked);
  EXPECT_FALSE(res.outs[2].unlocked);

  req.get_txid = true;
  ASSERT_TRUE(f.manager->get_outs(req, res));
  EXPECT_EQ(res.outs[0].txid, rct[3].tx_hash);
  EXPECT_EQ(res.outs[1].txid, tens[2].tx_hash);

  // One index past the end fails the whole request.
  req.outputs.push_back({0, rct.size()});
  EXPECT_FALSE(f.manager->get_outs(req, res));
}

TEST(chain_outputs, unlock_flags_follow_the_chain_height)
{
  serving_test::fixture f;
  f.chain.set_miner(f.miner);
  f.grow(70);
  f.attach();
  COMMAND_RPC_GET_OUTPUTS_BIN::request req;
  req.get_txid = false;
  // RingCT output i is the coinbase of height i + 1, unlocked at i + 61.
  for (std::uint64_t i = 0; i < 69; ++i)
    req.outputs.push_back({0, i});
  COMMAND_RPC_GET_OUTPUTS_BIN::response res;
  ASSERT_TRUE(f.manager->get_outs(req, res));
  for (std::uint64_t i = 0; i < 69; ++i)
    EXPECT_EQ(res.outs[i].unlocked, i + 1 + 60 <= 70) << i;
}

TEST(chain_outputs, ringct_distribution_cases)
{
  outputs_fixture f;
  const auto cum = f.cumulative(0);
  std::uint64_t start = 99, base = 99;
  std::vector<std::uint64_t> dist = {7};

  // From 0 to 49 on the main network: the RingCT start is height 1.
  ASSERT_TRUE(f.manager->get_output_distribution(0, 0, 49, start, dist, base));
  EXPECT_EQ(start, 1u);
  EXPECT_EQ(base, cum[0]);
  EXPECT_EQ(dist, std::vector<std::uint64_t>(cum.begin() + 1, cum.begin() + 50));

  // 0 to 0: the base alone.
  ASSERT_TRUE(f.manager->get_output_distribution(0, 0, 0, start, dist, base));
  EXPECT_EQ(start, 1u);
  EXPECT_EQ(base, cum[0]);
  EXPECT_TRUE(dist.empty());

  // A later start.
  ASSERT_TRUE(f.manager->get_output_distribution(0, 30, 40, start, dist, base));
  EXPECT_EQ(start, 30u);
  EXPECT_EQ(base, cum[29]);
  EXPECT_EQ(dist, std::vector<std::uint64_t>(cum.begin() + 30, cum.begin() + 41));

  // Refusals.
  EXPECT_FALSE(f.manager->get_output_distribution(0, 20, 10, start, dist, base));
  EXPECT_FALSE(f.manager->get_output_distribution(0, 0, 50, start, dist, base)); // to_height = chain height
  EXPECT_FALSE(f.manager->get_output_distribution(0, 50, 0, start, dist, base));
  // A start more than one block above a to_height of 0 comes from the caller: refused,
  // not a length error.
  EXPECT_FALSE(f.manager->get_output_distribution(0, 5, 0, start, dist, base));
  EXPECT_FALSE(f.manager->get_output_distribution(0, 2, 0, start, dist, base));
  // One above is the empty range after its base.
  ASSERT_TRUE(f.manager->get_output_distribution(0, 1, 0, start, dist, base));
  EXPECT_TRUE(dist.empty());
}

TEST(chain_outputs, ringct_distribution_on_a_fake_chain_starts_at_0)
{
  serving_test::fixture f;
  f.chain.set_miner(f.miner);
  f.grow(10);
  static const std::pair<std::uint8_t, std::uint64_t> forks[] = {{1, 0}, {16, 1}, {0, 0}};
  test_options opts;
  opts.hard_forks = forks;
  f.attach(FAKECHAIN, &opts);
  std::uint64_t start = 99, base = 99;
  std::vector<std::uint64_t> dist;
  ASSERT_TRUE(f.manager->get_output_distribution(0, 0, 9, start, dist, base));
  EXPECT_EQ(start, 0u);
  EXPECT_EQ(base, 0u);
  ASSERT_EQ(dist.size(), 10u);
  EXPECT_EQ(dist[0], 0u); // the genesis coinbase is version 1
  EXPECT_EQ(dist[9], 9u);
}

TEST(chain_outputs, clear_amount_distribution)
{
  outputs_fixture f;
  const auto cum = f.cumulative(10);
  std::uint64_t start = 99, base = 99;
  std::vector<std::uint64_t> dist;
  ASSERT_TRUE(f.manager->get_output_distribution(10, 5, 0, start, dist, base));
  EXPECT_EQ(start, 5u);
  EXPECT_EQ(base, 0u);
  // One entry per height to the top, the outputs below the start in the first.
  EXPECT_EQ(dist, std::vector<std::uint64_t>(cum.begin() + 5, cum.end()));
  ASSERT_TRUE(f.manager->get_output_distribution(10, 0, 0, start, dist, base));
  EXPECT_EQ(start, 0u);
  EXPECT_EQ(dist, cum);
}

TEST(chain_outputs, histogram_key_and_mature_counts)
{
  outputs_fixture f;
  const auto& tens = f.chain.txs().outputs_of_amount(10);
  const auto histogram = f.manager->get_output_histogram({10, 20}, false, 0, 0);
  ASSERT_EQ(histogram.count(10), 1u);
  EXPECT_EQ(std::get<0>(histogram.at(10)), tens.size());
  EXPECT_EQ(f.manager->get_output_key(10, 1), tens[1].key);
  EXPECT_THROW(f.manager->get_output_key(10, tens.size()), std::exception);

  // Mature: mined at least 10 blocks below the chain height of 50.
  std::uint64_t mature = 0;
  for (const auto& o : tens)
    mature += o.height + 10 <= 50;
  EXPECT_EQ(f.manager->get_num_mature_outputs(10), mature);
  EXPECT_EQ(f.manager->get_num_mature_outputs(0), 40u); // coinbases of heights 1 to 40
  EXPECT_EQ(f.manager->get_num_mature_outputs(12345), 0u);
}

TEST(chain_outputs, outputs_only_in_the_last_nine_blocks_are_not_mature)
{
  serving_test::fixture f;
  f.grow(30);
  f.grow(5, [](std::uint64_t) {
    test_chain::block_contents c;
    c.v1_txs = 1;
    c.outputs = 1;
    return c;
  });
  f.attach();
  EXPECT_EQ(f.manager->get_num_mature_outputs(10), 0u);
  EXPECT_EQ(f.manager->get_num_mature_outputs(110), 0u);
}
