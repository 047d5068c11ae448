// Miner data of the manager with a real pool: the next block's version, height, parent,
// RandomX seed, difficulty, median weight, generated coins and the pool's backlog, on
// request and pushed to every registered notifier.
#include <gtest/gtest.h>

#include <mutex>

#include "crypto/rx-slow-hash.h"
#include "manager_test_support.h"
#include "tvc_flags.h"
#include "tx_pool_fixture.h"
#include "zazorededa_basic/zazorededa_format_utils.h"

using namespace zazorededa;

namespace {

struct miner_values
{
  std::uint8_t version = 0;
  std::uint64_t height = 0;
  crypto::hash prev{}, seed{};
  difficulty_type difficulty = 0;
  std::uint64_t median = 0, coins = 0;
  std::vector<crypto::hash> backlog;

  bool operator==(const miner_values& o) const
  {
    return version == o.version && height == o.height && prev == o.prev && seed == o.seed &&
           difficulty == o.difficulty && median == o.median && coins == o.coins && backlog == o.backlog;
  }
};

miner_values ask(Blockchain& chain)
{
  miner_values v;
  std::vector<tx_block_template_backlog_entry> backlog;
  EXPECT_TRUE(chain.get_miner_data(v.version, v.height, v.prev, v.seed, v.difficulty, v.median, v.coins, backlog));
  for (const auto& e : backlog)
    v.backlog.push_back(e.id);
  return v;
}

} // namespace

TEST(chain_miner_data, no_notifier_costs_nothing)
{
  manager_test::chain_env env;
  env.add_n(20);
  ASSERT_TRUE(env.init());
  env.db->reset_counts();
  // The manager holds no real pool here: reaching it would fail loudly.
  {
    std::lock_guard<Blockchain> chain_lock(*env.bc);
    env.bc->send_miner_notifications(21, crypto::hash{}, env.chain.top().hash, 123);
  }
  EXPECT_EQ(env.db->total_calls(), 0u);
}

TEST(chain_miner_data, one_block_chain)
{
  pool_test::pool_env env;
  env.open();
  const miner_values v = ask(env.chain());
  EXPECT_EQ(v.height, 1u);
  EXPECT_EQ(v.prev, env.builder.chain()[0].hash);
  EXPECT_EQ(v.coins, env.builder.chain()[0].coins_generated);
  EXPECT_EQ(v.version, 16); // the ideal version of height 1
  // RandomX from the current version on: the seed of height 1 is the genesis.
  ASSERT_GE(env.chain().get_hard_fork()->get_current_version(), 12);
  EXPECT_EQ(v.seed, env.builder.chain()[0].hash);
  EXPECT_EQ(v.difficulty, env.chain().get_difficulty_for_next_block());
  EXPECT_EQ(v.median, env.chain().get_current_cumulative_block_weight_median());
  EXPECT_TRUE(v.backlog.empty());
}

TEST(chain_miner_data, seed_hash_by_version)
{
  {
    pool_test::pool_env env;
    env.open();
    env.add_blocks(5);
    const miner_values v = ask(env.chain());
    EXPECT_EQ(v.height, 6u);
    EXPECT_EQ(v.prev, env.builder.top().hash);
    EXPECT_EQ(v.coins, env.builder.top().coins_generated);
    std::uint64_t seed_height = 99, next = 0;
    rx_seedheights(6, &seed_height, &next);
    ASSERT_EQ(seed_height, 0u);
    EXPECT_EQ(v.seed, env.builder.chain()[0].hash);
  }
  {
    static const std::pair<std::uint8_t, std::uint64_t> forks[] = {{1, 0}, {11, 1}, {0, 0}};
    pool_test::pool_env env;
    env.forks = forks;
    env.open();
    env.add_blocks(5);
    const miner_values v = ask(env.chain());
    EXPECT_EQ(v.version, 11);
    EXPECT_EQ(v.seed, crypto::hash{});
  }
}

TEST(chain_miner_data, notifiers_get_the_same_values_in_order)
{
  pool_test::pool_env env;
  const std::size_t miner = env.builder.txs().add_account(test_chain::test_account::from_seed(41));
  const std::size_t payee = env.builder.txs().add_account(test_chain::test_account::from_seed(42));
  env.builder.set_miner(miner);
  env.open();
  env.add_blocks(80);

  // A real spend waiting in the pool shows in the backlog.
  auto& txs = env.builder.txs();
  auto inputs = txs.spendable(miner, env.builder.chain().size(), test_chain::tx_builder::kind::ringct);
  ASSERT_FALSE(inputs.empty());
  inputs.resize(1);
  auto spend = txs.build_rct(inputs, {{txs.account(payee).address(), 1000000}}, 60000000);
  tx_verification_context tvc{};
  ASSERT_TRUE(env.pool().add_tx(spend.tx, tvc, relay_method::broadcast, true, 16)) << set_flags(tvc);

  std::vector<std::pair<int, miner_values>> calls;
  for (int n = 0; n < 2; ++n)
    env.chain().add_miner_notify([&calls, n](std::uint8_t version, std::uint64_t height, const crypto::hash& prev,
                                             const crypto::hash& seed, difficulty_type difficulty, std::uint64_t median,
                                             std::uint64_t coins, const std::vector<tx_block_template_backlog_entry>& b) {
      miner_values v{version, height, prev, seed, difficulty, median, coins, {}};
      for (const auto& e : b)
        v.backlog.push_back(e.id);
      calls.emplace_back(n, v);
    });
  const miner_values asked = ask(env.chain());
  ASSERT_EQ(asked.backlog, std::vector<crypto::hash>{spend.hash});
  {
    // The caller holds the chain lock, and the pool lock before it as a new block's caller does.
    std::lock_guard<tx_memory_pool> pool_lock(env.pool());
    std::lock_guard<Blockchain> chain_lock(env.chain());
    env.chain().send_miner_notifications(asked.height, asked.seed, asked.prev, asked.coins);
  }
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].first, 0);
  EXPECT_EQ(calls[1].first, 1);
  EXPECT_TRUE(calls[0].second == asked);
  EXPECT_TRUE(calls[1].second == asked);
}
