// Templates mined at difficulty 1 and offered to the chain through add_new_block, over a
// real store that starts with the network's genesis block and a real pool.
#include <gtest/gtest.h>

#include "chain_main_support.h"
#include "chain_template_support.h"

using namespace zazorededa;
using namespace main_chain_test;

namespace {

struct asked
{
  block b;
  difficulty_type difficulty = 0;
  std::uint64_t height = 0;
  std::uint64_t reward = 0;
  std::uint64_t seed_height = 0;
  crypto::hash seed_hash{};
};

asked ask(main_env& env, const crypto::hash* from = nullptr)
{
  asked a;
  if (!env.chain().create_block_template(a.b, from, env.txs.account(env.miner).address(), a.difficulty, a.height,
                                         a.reward, blobdata("pool-7"), a.seed_height, a.seed_hash))
    throw std::runtime_error("no template");
  return a;
}

void solve(main_env& env, asked& a)
{
  const Blockchain* pc = &env.chain();
  miner::find_nonce_for_given_block(
    [pc](const block& bl, std::uint64_t h, const crypto::hash* seed, unsigned int threads, crypto::hash& res) {
      return get_block_longhash(pc, bl, res, h, seed, int(threads));
    },
    a.b, a.difficulty, a.height, &a.seed_hash);
  a.b.forget_cached_hashes();
}

std::uint64_t paid(const transaction& tx)
{
  std::uint64_t s = 0;
  for (const auto& o : tx.vout)
    s += o.amount;
  return s;
}

} // namespace

TEST(mined_template, accepted_on_the_top_with_its_weight_exactly_the_target)
{
  main_env env;
  ASSERT_TRUE(env.open());
  env.mine_n(80);
  const auto s1 = env.spend(100000000);
  ASSERT_TRUE(env.admit(s1));
  const auto s2 = env.spend(200000000);
  ASSERT_TRUE(env.admit(s2));

  asked a = ask(env);
  EXPECT_EQ(env.db->height(), a.height);
  EXPECT_EQ(difficulty_type(1), a.difficulty);
  ASSERT_EQ(2u, a.b.tx_hashes.size());
  const std::uint64_t base = template_test::oracle_reward(env.db->get_block_already_generated_coins(a.height - 1));
  EXPECT_EQ(base + s1.fee + s2.fee, a.reward);
  EXPECT_EQ(a.reward, paid(a.b.miner_tx));
  const std::uint64_t target = get_transaction_weight(s1.tx, s1.blob.size()) +
                               get_transaction_weight(s2.tx, s2.blob.size()) + get_transaction_weight(a.b.miner_tx);
  solve(env, a);

  log_capture logs("blockchain:DEBUG,verify:ERROR");
  block_verification_context bvc{};
  ASSERT_TRUE(env.offer(a.b, bvc)) << logs.text();
  EXPECT_TRUE(bvc.m_added_to_main);
  EXPECT_FALSE(bvc.m_verification_failed);
  EXPECT_FALSE(bvc.m_partial_reward);
  EXPECT_EQ(a.height + 1, env.db->height());
  EXPECT_EQ(target, env.db->get_block_weight(a.height));
  EXPECT_EQ(get_block_hash(a.b), env.db->top_block_hash());
  EXPECT_EQ(0u, env.pool().get_transactions_count(true));
  // The chain's change dropped the cache: the next request builds anew without the line.
  EXPECT_GE(logs.count("blockchain|DEBUG|Invalidating block template cache"), 1u);
  logs.clear();
  const asked next = ask(env);
  EXPECT_EQ(0u, logs.count("Not using cached template")) << logs.text();
  EXPECT_EQ(0u, logs.count("Using cached template"));
  EXPECT_EQ(get_block_hash(a.b), next.b.prev_id);
  EXPECT_EQ(env.schema_check().find("FAIL"), std::string::npos);
}

TEST(mined_template, several_in_a_row_each_accepted)
{
  main_env env;
  ASSERT_TRUE(env.open());
  env.mine_n(3);
  for (int i = 0; i < 5; ++i)
  {
    SCOPED_TRACE(i);
    env.clock->advance_us(60 * 1000000ull);
    asked a = ask(env);
    solve(env, a);
    block_verification_context bvc{};
    ASSERT_TRUE(env.offer(a.b, bvc));
    EXPECT_TRUE(bvc.m_added_to_main);
    EXPECT_EQ(get_block_hash(a.b), env.db->top_block_hash());
  }
}

TEST(mined_template, on_named_parents_a_branch_grows_until_the_chain_switches_to_it)
{
  main_env env;
  ASSERT_TRUE(env.open());
  env.mine_n(6);
  const crypto::hash top = env.db->top_block_hash();
  const crypto::hash parent = env.db->get_block_hash_from_height(4);
  env.clock->advance_us(60 * 1000000ull);
  asked first = ask(env, &parent);
  EXPECT_EQ(5u, first.height);
  EXPECT_EQ(parent, first.b.prev_id);
  solve(env, first);
  log_capture logs("global:INFO,blockchain:INFO,verify:ERROR");
  block_verification_context bvc{};
  ASSERT_TRUE(env.offer(first.b, bvc)) << logs.text();
  EXPECT_FALSE(bvc.m_added_to_main);
  EXPECT_FALSE(bvc.m_verification_failed) << logs.text();
  EXPECT_EQ(top, env.db->top_block_hash());
  EXPECT_EQ(1u, env.db->get_alt_block_count());

  // On the stored branch block: its height, coins and the branch's weight.
  const crypto::hash first_id = get_block_hash(first.b);
  env.clock->advance_us(60 * 1000000ull);
  asked second = ask(env, &first_id);
  EXPECT_EQ(6u, second.height);
  EXPECT_EQ(first_id, second.b.prev_id);
  solve(env, second);
  block_verification_context bvc2{};
  ASSERT_TRUE(env.offer(second.b, bvc2)) << logs.text();
  EXPECT_FALSE(bvc2.m_verification_failed) << logs.text();
  EXPECT_EQ(2u, env.db->get_alt_block_count());
  EXPECT_EQ(top, env.db->top_block_hash());

  // One more on the branch makes it heavier: the chain switches to it.
  const crypto::hash second_id = get_block_hash(second.b);
  env.clock->advance_us(60 * 1000000ull);
  asked third = ask(env, &second_id);
  EXPECT_EQ(7u, third.height);
  solve(env, third);
  block_verification_context bvc3{};
  ASSERT_TRUE(env.offer(third.b, bvc3)) << logs.text();
  EXPECT_FALSE(bvc3.m_verification_failed) << logs.text();
  EXPECT_TRUE(bvc3.m_added_to_main) << logs.text();
  EXPECT_EQ(get_block_hash(third.b), env.db->top_block_hash());
  EXPECT_EQ(8u, env.db->height());
  EXPECT_EQ(first_id, env.db->get_block_hash_from_height(5));
}
