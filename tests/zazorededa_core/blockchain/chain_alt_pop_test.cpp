// Popping blocks off the main chain: the genesis block stays, transactions go back to
// the pool, the batch of pop_blocks is undone on every failure, and the store after pops
// equals a store that never had the popped blocks.
#include <gtest/gtest.h>

#include <stdexcept>

#include "chain_alt_fixture.h"

using namespace alt_test;

namespace {

// A store holding the first n blocks of the same builder sequence, for comparisons.
std::string dump_of_first(std::size_t n, const std::set<std::string>& excluded)
{
  alt_env ref;
  ref.open();
  ref.add_direct(n - 1);
  ref.close();
  return ref.dump(excluded);
}

// Tables a pop leaves as they were by design: the store keeps the per-height fork
// versions it once recorded, and properties carries the weight-limit history.
const std::set<std::string> kept_by_pops = {"hf_versions", "properties"};

} // namespace

TEST(chain_alt_pop, the_genesis_block_is_never_popped)
{
  alt_env env;
  env.open();
  log_capture logs("blockchain:ERROR");
  EXPECT_THROW(
    {
      try
      {
        env.chain().pop_block_from_blockchain();
      }
      catch (const std::runtime_error& e)
      {
        EXPECT_STREQ("Cannot pop the genesis block", e.what());
        throw;
      }
    },
    std::runtime_error);
  EXPECT_TRUE(logs.has("blockchain|ERROR|Cannot pop the genesis block"));

  // pop_blocks on one block pops nothing and still commits its (empty) batch.
  env.db->reset_counts();
  env.chain().pop_blocks(5);
  EXPECT_EQ(1u, env.db->height());
  EXPECT_EQ(0u, env.db->calls("pop_block"));
  EXPECT_EQ(1u, env.db->calls("batch_stop"));
  EXPECT_EQ(0u, env.db->calls("batch_abort"));
  EXPECT_EQ(1u, env.db->calls("add_max_block_size"));
}

TEST(chain_alt_pop, pops_stop_at_the_genesis_block_and_leave_the_shorter_store)
{
  const std::string expected_4 = dump_of_first(4, kept_by_pops);
  const std::string expected_1 = dump_of_first(1, kept_by_pops);

  alt_env env;
  env.open();
  env.add_direct(9);
  ASSERT_EQ(10u, env.db->height());

  env.chain().pop_blocks(6);
  EXPECT_EQ(4u, env.db->height());
  EXPECT_EQ(env.builder.chain()[3].hash, env.chain().get_tail_id());
  EXPECT_EQ(expected_4, env.dump(kept_by_pops));

  env.chain().pop_blocks(100);
  EXPECT_EQ(1u, env.db->height());
  EXPECT_EQ(expected_1, env.dump(kept_by_pops));

  // pop_blocks(0) pops nothing and recomputes the limit.
  env.db->reset_counts();
  env.chain().pop_blocks(0);
  EXPECT_EQ(0u, env.db->calls("pop_block"));
  EXPECT_EQ(1u, env.db->calls("add_max_block_size"));
}

TEST(chain_alt_pop, a_popped_blocks_transactions_go_back_to_the_pool)
{
  alt_env env;
  env.open();
  env.add_direct(80);
  auto& txs = env.builder.txs();
  test_chain::spend_options opts;
  opts.ring_size = 5;
  opts.hf_version = 3;
  std::vector<const test_chain::owned_output*> inputs;
  for (auto* o : txs.spendable(env.miner, env.db->height(), test_chain::tx_builder::kind::clear))
    if (o->stored_amount == 2000000000u && inputs.size() < 1)
      inputs.push_back(o);
  ASSERT_EQ(1u, inputs.size());
  const test_chain::signed_transaction s =
    txs.build_v1(inputs, {{txs.account(env.other).address(), 1234567}}, 100000000, opts);
  test_chain::block_contents with_tx;
  with_tx.real_txs.push_back(s);
  env.add_direct(1, with_tx);
  ASSERT_TRUE(env.db->tx_exists(s.hash));
  EXPECT_EQ(0u, env.pool().get_transactions_count(true));

  log_capture logs("blockchain:INFO,txpool:INFO");
  const block popped = env.chain().pop_block_from_blockchain();
  EXPECT_EQ(env.builder.top().hash, get_block_hash(popped));
  EXPECT_FALSE(env.db->tx_exists(s.hash));
  EXPECT_TRUE(env.pool().have_tx(s.hash, relay_category::all));
  txpool_tx_meta_t meta;
  ASSERT_TRUE(env.db->get_txpool_tx_meta(s.hash, meta));
  EXPECT_EQ(relay_method::in_block, meta.get_relay_method());
  EXPECT_FALSE(logs.has("Error returning transaction to tx_pool")) << logs.text();
  // The fork version stayed: the pool is not re-validated.
  EXPECT_FALSE(logs.has("Validating txpool for v"));
}

TEST(chain_alt_pop, a_failed_pop_undoes_the_whole_batch_and_is_reported)
{
  alt_env env;
  env.open();
  env.add_direct(9);
  const std::string before = env.dump();

  int pops = 0;
  env.db->before_call = [&pops](const std::string& name) {
    if (name == "pop_block" && ++pops == 3)
      throw std::runtime_error("pop refused by the test");
  };
  log_capture logs("blockchain:ERROR");
  EXPECT_THROW(env.chain().pop_blocks(5), std::runtime_error);
  env.db->before_call = nullptr;
  EXPECT_TRUE(logs.has("Error when popping blocks after processing 2 blocks: pop refused by the test"))
    << logs.text();
  EXPECT_EQ(10u, env.db->height());
  EXPECT_EQ(env.builder.top().hash, env.chain().get_tail_id());
  // No batch is left open, and the store is as it was.
  ASSERT_TRUE(env.db->batch_start(0, 0));
  env.db->batch_abort();
  EXPECT_EQ(before, env.dump());
  EXPECT_EQ(3, env.chain().get_hard_fork()->get_current_version());
}

TEST(chain_alt_pop, a_failed_limit_update_after_the_pops_undoes_them_and_throws)
{
  alt_env env;
  env.open();
  env.add_direct(9);
  const std::string before = env.dump();
  const std::uint64_t limit_before = env.chain().get_current_cumulative_block_weight_limit();

  env.db->before_call = [](const std::string& name) {
    if (name == "add_max_block_size")
      throw std::runtime_error("limit refused by the test");
  };
  EXPECT_THROW(env.chain().pop_blocks(4), std::runtime_error);
  env.db->before_call = nullptr;
  EXPECT_EQ(10u, env.db->height());
  ASSERT_TRUE(env.db->batch_start(0, 0)) << "the batch of pop_blocks was left open";
  env.db->batch_abort();
  EXPECT_EQ(before, env.dump());
  EXPECT_EQ(limit_before, env.chain().get_current_cumulative_block_weight_limit());

  // The chain still works: the same pops go through now.
  env.chain().pop_blocks(4);
  EXPECT_EQ(6u, env.db->height());
}

TEST(chain_alt_pop, a_pop_that_lowers_the_fork_version_revalidates_the_pool)
{
  // Version 3 from height 6: the version in force is that of the next block.
  alt_env env({{1, 0}, {2, 1}, {3, 6}});
  env.open();
  env.add_direct(6);
  ASSERT_EQ(3, env.chain().get_hard_fork()->get_current_version());
  log_capture logs("blockchain:INFO");
  env.chain().pop_block_from_blockchain(); // the next block is at height 6 again
  EXPECT_EQ(3, env.chain().get_hard_fork()->get_current_version());
  EXPECT_FALSE(logs.has("Validating txpool for v"));
  env.chain().pop_block_from_blockchain();
  EXPECT_TRUE(logs.has("blockchain|INFO|Validating txpool for v2")) << logs.text();
  EXPECT_EQ(2, env.chain().get_hard_fork()->get_current_version());
}

TEST(chain_alt_pop, a_transaction_stored_pruned_stays_out_of_the_pool_and_is_counted_once)
{
  alt_env env;
  env.open();
  env.add_direct(80);
  auto& txs = env.builder.txs();
  test_chain::spend_options opts;
  opts.ring_size = 5;
  opts.hf_version = 3;
  std::vector<const test_chain::owned_output*> inputs;
  for (auto* o : txs.spendable(env.miner, env.db->height(), test_chain::tx_builder::kind::clear))
    if (o->stored_amount == 2000000000u && inputs.size() < 1)
      inputs.push_back(o);
  ASSERT_EQ(1u, inputs.size());
  const test_chain::signed_transaction s =
    txs.build_v1(inputs, {{txs.account(env.other).address(), 1234567}}, 100000000, opts);
  test_chain::block_contents with_tx;
  with_tx.real_txs.push_back(s);
  env.add_direct(1, with_tx);

  // An outside writer drops the transaction's prunable part, as pruning does: the
  // block's last transaction has the highest id.
  const std::uint64_t tx_id = env.db->get_tx_count() - 1;
  const std::string out = store_test::run(
    "/usr/bin/python3 -c \"import lmdb,struct,sys; e=lmdb.open(sys.argv[1], max_dbs=64); "
    "d=e.open_db(b'txs_prunable', create=False, integerkey=True); t=e.begin(write=True); "
    "print(t.delete(struct.pack('<Q', int(sys.argv[2])), db=d)); t.commit()\" " +
    env.dir.path + " " + std::to_string(tx_id) + " 2>&1");
  ASSERT_EQ("True\n", out);
  blobdata blob;
  ASSERT_FALSE(env.db->get_tx_blob(s.hash, blob));
  ASSERT_TRUE(env.db->get_pruned_tx_blob(s.hash, blob));

  log_capture logs("blockchain:WARNING");
  env.chain().pop_block_from_blockchain();
  EXPECT_FALSE(env.pool().have_tx(s.hash, relay_category::all));
  EXPECT_FALSE(env.db->tx_exists(s.hash));
  EXPECT_EQ(1u, logs.count("1 pruned txes could not be added back to the txpool")) << logs.text();
}
