// The manager's pruning control over a real store: the store's answers come through,
// and the pool lock and the chain lock are free afterwards, also after a throw.
#include <gtest/gtest.h>

#include "chain_batch_support.h"
#include "common/pruning.h"

using namespace zazorededa;
using namespace batch_test;

namespace {

const unsigned concurrency_chain_batch_pruning = set_concurrency_from_env();

class batch_pruning : public ::testing::Test
{
protected:
  batch_env env;
  void start()
  {
    test_chain::block_contents c;
    c.v2_txs = 1;
    env.store_blocks(30, c);
    env.init();
  }
  void expect_locks_free()
  {
    EXPECT_TRUE(free_from_another_thread(env.pool()));
    EXPECT_TRUE(free_from_another_thread(env.bc()));
  }
};

TEST_F(batch_pruning, an_unpruned_chain_updates_and_checks_fine)
{
  start();
  const std::string before = env.dump();
  EXPECT_TRUE(env.bc().update_blockchain_pruning());
  expect_locks_free();
  EXPECT_TRUE(env.bc().check_blockchain_pruning());
  expect_locks_free();
  EXPECT_EQ(1u, env.db->calls("update_pruning"));
  EXPECT_EQ(1u, env.db->calls("check_pruning"));
  EXPECT_EQ(before, env.dump());
}

TEST_F(batch_pruning, another_stripe_throws_with_both_locks_free)
{
  start();
  const std::uint32_t seed = tools::make_pruning_seed(3, 3);
  EXPECT_TRUE(env.bc().prune_blockchain(seed));
  expect_locks_free();
  EXPECT_EQ(seed, env.db->get_blockchain_pruning_seed());
  const std::string pruned = env.dump();
  try
  {
    env.bc().prune_blockchain(tools::make_pruning_seed(2, 3));
    ADD_FAILURE() << "no throw";
  }
  catch (const std::exception& e)
  {
    EXPECT_STREQ("Blockchain already pruned with different seed", e.what());
  }
  expect_locks_free();
  EXPECT_EQ(pruned, env.dump());
  // The stored stripe again is no error.
  EXPECT_TRUE(env.bc().prune_blockchain(0));
  expect_locks_free();
}

TEST_F(batch_pruning, a_store_error_passes_through_with_both_locks_free)
{
  start();
  for (const char* op : {"update_pruning", "check_pruning", "prune_blockchain"})
  {
    env.db->before_call = [op](const std::string& called) {
      if (called == op)
        throw DB_ERROR("pruning refused by the test");
    };
    try
    {
      if (std::string(op) == "update_pruning")
        env.bc().update_blockchain_pruning();
      else if (std::string(op) == "check_pruning")
        env.bc().check_blockchain_pruning();
      else
        env.bc().prune_blockchain(0);
      ADD_FAILURE() << op;
    }
    catch (const DB_ERROR& e)
    {
      EXPECT_STREQ("pruning refused by the test", e.what()) << op;
    }
    expect_locks_free();
  }
  env.db->before_call = nullptr;
}

TEST_F(batch_pruning, a_thread_holding_both_locks_may_call_them)
{
  start();
  env.pool().lock();
  env.bc().lock();
  EXPECT_TRUE(env.bc().check_blockchain_pruning());
  EXPECT_TRUE(env.bc().update_blockchain_pruning());
  env.bc().unlock();
  env.pool().unlock();
  expect_locks_free();
}

} // namespace
