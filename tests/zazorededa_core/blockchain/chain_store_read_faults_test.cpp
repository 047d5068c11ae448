// LMDB failing under the chain: a lookup that answers an I/O error instead of "found" or
// "not found" must never read as "absent", so a block is refused rather than let a spent
// key image or an already stored block through; and a fork-native block whose fork-version
// row cannot be deleted is not popped. The LMDB fault shim is preloaded (LD_PRELOAD).
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <stdlib.h>

#include <cerrno>
#include <memory>
#include <string>
#include <vector>

#include "chain_main_support.h"
#include "staking/staking_chain.h"
#include "staking/tvrl_native_chain_writer.h"
#include "zazorededa_basic/emission_schedule.h"
#include "zazorededa_basic/tvrl_policy_counters.h"

using namespace zazorededa;
using namespace main_chain_test;

namespace {

// Makes one kind of LMDB call fail for the scope (see lmdb_fault_shim.c).
class lmdb_fault
{
public:
  lmdb_fault(const char* rule_name, const std::string& rule) : m_name(rule_name) { ::setenv(m_name, rule.c_str(), 1); }
  ~lmdb_fault() { ::unsetenv(m_name); }
  lmdb_fault(const lmdb_fault&) = delete;
  lmdb_fault& operator=(const lmdb_fault&) = delete;

private:
  const char* m_name;
};

class chain_read_faults : public ::testing::Test
{
protected:
  // Each test opens its own mdb_copy of the mature chain the fixture step mined.
  main_env env;
  void SetUp() override
  {
    ASSERT_NE(::dlsym(RTLD_DEFAULT, "tavrel_lmdb_shim_loaded"), nullptr) << "the LMDB fault shim is not preloaded";
    ASSERT_TRUE(open_copy_of_mature_chain(env));
  }

  // Offers a block; true when the chain took it. An exception counts as a refusal.
  bool taken(const block& b)
  {
    block_verification_context bvc{};
    try
    {
      return env.offer(b, bvc) && bvc.m_added_to_main;
    }
    catch (const std::exception&)
    {
      return false;
    }
  }
};

TEST_F(chain_read_faults, a_key_image_lookup_that_fails_refuses_the_block)
{
  const auto spend = env.spend();
  ASSERT_TRUE(env.admit(spend));
  const crypto::key_image image = std::get<txin_to_key>(spend.tx.vin[0]).k_image;
  EXPECT_FALSE(env.db->has_key_image(image));
  {
    lmdb_fault fault("TAVREL_LMDB_FAIL_GET_BOTH", "spent_keys");
    EXPECT_THROW(env.db->has_key_image(image), DB_ERROR);
  }

  const std::uint64_t height = env.db->height();
  block_plan plan;
  plan.txs = {spend};
  const block b = env.make_block(plan);
  {
    lmdb_fault fault("TAVREL_LMDB_FAIL_GET_BOTH", "spent_keys");
    EXPECT_FALSE(taken(b));
  }
  EXPECT_EQ(height, env.db->height());
  EXPECT_FALSE(env.db->tx_exists(spend.hash));
  EXPECT_FALSE(env.db->has_key_image(image));
}

TEST_F(chain_read_faults, a_block_lookup_that_fails_refuses_the_block)
{
  const std::uint64_t height = env.db->height();
  const block b = env.make_block();
  {
    // The 40-byte lookup is the store's "is this block stored already" check.
    lmdb_fault fault("TAVREL_LMDB_FAIL_GET_BOTH", "block_heights:40");
    EXPECT_FALSE(taken(b));
  }
  EXPECT_EQ(height, env.db->height());
  EXPECT_FALSE(env.db->block_exists(get_block_hash(b)));
  // Once the store reads again, the same block goes in.
  EXPECT_TRUE(taken(b));
  EXPECT_EQ(height + 1, env.db->height());
}

TEST(native_pop_faults, a_fork_version_row_that_cannot_be_deleted_keeps_the_block)
{
  ASSERT_NE(::dlsym(RTLD_DEFAULT, "tavrel_lmdb_shim_loaded"), nullptr) << "the LMDB fault shim is not preloaded";
  staking_test::chain c;
  for (std::uint64_t h = 1; h <= 80; ++h)
    c.add_legacy(1700000000 + h * 120);

  // One empty fork-native block on top.
  const std::uint64_t h = c.db->height();
  const tvrl_policy::counters parent = c.db->get_block_tvrl_policy_counters(h - 1);
  block nb;
  nb.major_version = 17;
  nb.minor_version = 17;
  nb.timestamp = 1800000000 + h;
  nb.prev_id = c.db->top_block_hash();
  nb.miner_tx = staking_test::miner_tx_for(h, mined_block_reward(parent.original_mined));
  const std::uint64_t weight = get_transaction_weight(nb.miner_tx);
  tvrl_staking::native_chain_writer::store(*c.db, FAKECHAIN, nb, {}, weight, 300000, weight, c.cumulative + 1);
  ASSERT_EQ(h + 1, c.db->height());
  ASSERT_EQ(17, c.db->get_hard_fork_version(h));

  const auto pop = [&c]() -> std::string {
    try
    {
      block b;
      std::vector<transaction> txs;
      c.db->pop_block(b, txs);
    }
    catch (const std::exception& e)
    {
      return e.what();
    }
    return "";
  };
  {
    lmdb_fault fault("TAVREL_LMDB_FAIL_DEL", "hf_versions");
    EXPECT_EQ(std::string("Failed to undo native hard fork metadata") + mdb_strerror(EIO), pop());
  }
  EXPECT_EQ(h + 1, c.db->height());
  EXPECT_EQ(17, c.db->get_hard_fork_version(h));
  EXPECT_EQ("", pop());
  EXPECT_EQ(h, c.db->height());
  EXPECT_THROW(c.db->get_hard_fork_version(h), DB_ERROR);
}

} // namespace
