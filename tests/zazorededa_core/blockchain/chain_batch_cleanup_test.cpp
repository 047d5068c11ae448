// The clean-up after an incoming batch over a real store: commit or abort judged by
// mdb_dump, the store schedule of each sync mode, the fast-sync list, failures, and the
// locks it leaves free. The suite runs at concurrency limits 1 and 4.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <thread>

#include "chain_batch_support.h"

using namespace zazorededa;
using namespace batch_test;

namespace {

const unsigned concurrency_chain_batch_cleanup = set_concurrency_from_env();

// Records of a one-table mdb_dump: a key line and a value line each, both indented.
std::uint64_t records_in(const std::string& dump)
{
  std::uint64_t lines = 0;
  std::size_t at = 0;
  while ((at = dump.find("\n ", at)) != std::string::npos)
  {
    ++lines;
    ++at;
  }
  return lines / 2;
}

class batch_cleanup : public ::testing::Test
{
protected:
  batch_env env;

  void start(std::size_t stored = 4)
  {
    env.store_blocks(stored);
    env.init();
  }
  // One block written inside a single-block batch, with the clean-up's answer.
  bool one_block_batch(bool force_sync = false)
  {
    const auto b = env.build(1);
    env.bc().prepare_handle_incoming_block_no_preprocess(b[0].blob.size());
    env.write(b[0]);
    return env.bc().cleanup_handle_incoming_blocks(force_sync);
  }
  // Waits for the store thread's deferred stores.
  bool wait_syncs(std::size_t n, unsigned ms = 10000)
  {
    for (unsigned waited = 0; waited < ms; waited += 10)
    {
      if (env.db->calls("sync") >= n)
        return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return env.db->calls("sync") >= n;
  }
  std::uint64_t& blocks_since() { return batch_test_access::blocks_since_store(env.bc()); }
  std::uint64_t& bytes_since() { return batch_test_access::bytes_since_store(env.bc()); }
};

TEST_F(batch_cleanup, a_commit_keeps_the_blocks_and_carries_out_a_window_reset)
{
  start();
  batch_test_access::window_reset(env.bc()) = true;
  batch_test_access::window_height(env.bc()) = 77;
  const std::uint64_t height = env.db->height();
  EXPECT_TRUE(one_block_batch());
  EXPECT_EQ(height + 1, env.db->height());
  EXPECT_EQ(1u, env.db->calls("batch_stop"));
  EXPECT_EQ(0u, batch_test_access::window_height(env.bc()));
  EXPECT_FALSE(batch_test_access::window_reset(env.bc()));
  // Committed: another process reading the store sees the block.
  EXPECT_EQ(height + 1, records_in(env.dump("blocks")));
  EXPECT_TRUE(free_from_another_thread(env.pool()));
  EXPECT_TRUE(free_from_another_thread(env.bc()));
}

TEST_F(batch_cleanup, an_abort_drops_the_blocks_and_keeps_a_window_reset_pending)
{
  start();
  const std::string before = env.dump();
  batch_test_access::window_reset(env.bc()) = true;
  batch_test_access::window_height(env.bc()) = 77;
  const auto b = env.build(2);
  env.bc().prepare_handle_incoming_block_no_preprocess(1);
  env.write(b[0]);
  env.write(b[1]);
  batch_test_access::batch_ok(env.bc()) = false;
  EXPECT_TRUE(env.bc().cleanup_handle_incoming_blocks(true));
  EXPECT_EQ(1u, env.db->calls("batch_abort"));
  EXPECT_EQ(before, env.dump());
  EXPECT_EQ(77u, batch_test_access::window_height(env.bc()));
  EXPECT_TRUE(batch_test_access::window_reset(env.bc()));
  // batch_ok keeps its value until the next preparation sets it.
  EXPECT_FALSE(batch_test_access::batch_ok(env.bc()));
  EXPECT_TRUE(free_from_another_thread(env.pool()));
}

TEST_F(batch_cleanup, after_an_abort_the_pool_memory_is_what_the_store_holds)
{
  start();
  // Two pool transactions; the batch takes one out, as a block carrying it does.
  std::vector<crypto::hash> ids;
  {
    LockedTXN batch(*env.db);
    for (std::uint64_t i = 1; i <= 2; ++i)
    {
      const transaction tx = env.chain.make_v2_tx(1, 2, 3);
      const blobdata blob = tx_to_blob(tx);
      txpool_tx_meta_t meta;
      std::memset(&meta, 0, sizeof(meta));
      meta.weight = blob.size();
      meta.fee = i * 1000000000ull;
      meta.receive_time = env.clock->wall_seconds();
      meta.last_relayed_time = meta.receive_time;
      meta.set_relay_method(relay_method::broadcast);
      ids.push_back(get_transaction_hash(tx));
      env.db->add_txpool_tx(ids.back(), blob, meta);
    }
    batch.commit();
  }
  ASSERT_TRUE(env.pool().init());
  ASSERT_EQ("", chain_pool_test::pool_memory_mismatch(env.pool(), env.bc()));
  const std::string stored_before = env.dump("txpool_meta") + env.dump("txpool_blob");

  const auto b = env.build(1);
  env.bc().prepare_handle_incoming_block_no_preprocess(1);
  transaction tx;
  blobdata blob;
  std::size_t weight = 0;
  std::uint64_t fee = 0;
  bool relayed = false, do_not_relay = false, double_spend_seen = false, pruned = false;
  ASSERT_TRUE(env.pool().take_tx(ids[0], tx, blob, weight, fee, relayed, do_not_relay, double_spend_seen, pruned));
  env.write(b[0]);
  batch_test_access::batch_ok(env.bc()) = false;
  EXPECT_TRUE(env.bc().cleanup_handle_incoming_blocks(false));

  // The store has the taken record back, and so does the pool's memory.
  EXPECT_EQ(stored_before, env.dump("txpool_meta") + env.dump("txpool_blob"));
  EXPECT_EQ("", chain_pool_test::pool_memory_mismatch(env.pool(), env.bc()));
  EXPECT_TRUE(env.pool().have_tx(ids[0], relay_category::all));
  EXPECT_EQ(2u, env.pool().get_transactions_count(true));
  EXPECT_TRUE(free_from_another_thread(env.pool()));
}

TEST_F(batch_cleanup, deferred_mode_stores_at_twenty_blocks_not_at_nineteen)
{
  start();
  env.bc().set_user_options(4, true, 20, db_sync_mode_deferred, false);
  log_capture logs("blockchain:DEBUG");
  blocks_since() = 18;
  EXPECT_TRUE(one_block_batch()); // the 19th block
  blocks_since() += 1;            // as the block's addition counts it
  // A clean-up with 19 counted: nothing due.
  env.bc().prepare_handle_incoming_block_no_preprocess(0);
  EXPECT_TRUE(env.bc().cleanup_handle_incoming_blocks(false));
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(0u, env.db->calls("sync"));
  EXPECT_EQ(19u, blocks_since());
  EXPECT_FALSE(logs.has("Sync threshold met, syncing"));

  blocks_since() = 20;
  env.bc().prepare_handle_incoming_block_no_preprocess(0);
  EXPECT_TRUE(env.bc().cleanup_handle_incoming_blocks(false));
  EXPECT_TRUE(logs.has("blockchain|DEBUG|Sync threshold met, syncing"));
  EXPECT_EQ(0u, blocks_since());
  EXPECT_EQ(0u, bytes_since());
  EXPECT_TRUE(wait_syncs(1));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(1u, env.db->calls("sync"));
}

TEST_F(batch_cleanup, immediate_mode_stores_once_and_counts_again)
{
  start();
  env.bc().set_user_options(4, true, 2, db_sync_mode_immediate, false);
  blocks_since() = 2;
  bytes_since() = 500;
  env.bc().prepare_handle_incoming_block_no_preprocess(0);
  EXPECT_TRUE(env.bc().cleanup_handle_incoming_blocks(false));
  EXPECT_EQ(1u, env.db->calls("sync"));
  EXPECT_EQ(0u, blocks_since());
  EXPECT_EQ(0u, bytes_since());
  // One more block is below the threshold again: no store per later batch.
  blocks_since() += 1;
  for (int i = 0; i < 3; ++i)
  {
    env.bc().prepare_handle_incoming_block_no_preprocess(0);
    EXPECT_TRUE(env.bc().cleanup_handle_incoming_blocks(false));
  }
  EXPECT_EQ(1u, env.db->calls("sync"));
  EXPECT_EQ(1u, blocks_since());
}

TEST_F(batch_cleanup, byte_threshold_counts_the_bytes_of_the_batches)
{
  start();
  env.bc().set_user_options(4, false, 1000, db_sync_mode_immediate, false);
  blocks_since() = 1;
  env.bc().prepare_handle_incoming_block_no_preprocess(999);
  EXPECT_TRUE(env.bc().cleanup_handle_incoming_blocks(false));
  EXPECT_EQ(0u, env.db->calls("sync"));
  env.bc().prepare_handle_incoming_block_no_preprocess(1);
  EXPECT_TRUE(env.bc().cleanup_handle_incoming_blocks(false));
  EXPECT_EQ(1u, env.db->calls("sync"));
  EXPECT_EQ(0u, bytes_since());
}

TEST_F(batch_cleanup, forced_store_in_each_mode)
{
  start();
  const struct
  {
    blockchain_db_sync_mode mode;
    std::size_t syncs;
  } cases[] = {{db_sync_mode_immediate, 1}, {db_sync_mode_deferred, 1}, {db_sync_mode_none, 0}};
  for (const auto& c : cases)
  {
    env.db->reset_counts();
    env.bc().set_user_options(4, true, 0, c.mode, false);
    blocks_since() = 3;
    bytes_since() = 70;
    env.bc().prepare_handle_incoming_block_no_preprocess(0);
    EXPECT_TRUE(env.bc().cleanup_handle_incoming_blocks(true));
    EXPECT_EQ(c.syncs, env.db->calls("sync")) << c.mode;
    EXPECT_EQ(0u, blocks_since()) << c.mode;
    EXPECT_EQ(70u, bytes_since()) << c.mode;
  }
  // Nothing added since the last store: a forced store has nothing to do.
  env.db->reset_counts();
  env.bc().set_user_options(4, true, 1, db_sync_mode_immediate, false);
  env.bc().prepare_handle_incoming_block_no_preprocess(0);
  EXPECT_TRUE(env.bc().cleanup_handle_incoming_blocks(true));
  EXPECT_EQ(0u, env.db->calls("sync"));
}

TEST_F(batch_cleanup, a_failing_commit_reports_and_frees_both_locks)
{
  start();
  const std::string before = env.dump();
  // A commit that fails leaves the store's batch closed with nothing written.
  env.db->before_call = [this](const std::string& op) {
    if (op != "batch_stop")
      return;
    env.db->inner().batch_abort();
    throw std::runtime_error("commit refused by the test");
  };
  log_capture logs("blockchain:ERROR");
  blocks_since() = 5;
  env.bc().set_user_options(4, true, 1, db_sync_mode_immediate, false);
  EXPECT_FALSE(one_block_batch(true));
  EXPECT_TRUE(logs.has("blockchain|ERROR|Exception in cleanup_handle_incoming_blocks: commit refused by the test"))
    << logs.text();
  EXPECT_EQ(0u, env.db->calls("sync"));
  EXPECT_TRUE(free_from_another_thread(env.pool()));
  EXPECT_TRUE(free_from_another_thread(env.bc()));
  env.db->before_call = nullptr;
  EXPECT_EQ(before, env.dump());
}

TEST_F(batch_cleanup, a_failing_store_leaves_with_both_locks_free)
{
  start();
  env.db->before_call = [](const std::string& op) {
    if (op == "sync")
      throw std::runtime_error("sync refused by the test");
  };
  env.bc().set_user_options(4, true, 1, db_sync_mode_immediate, false);
  blocks_since() = 1;
  env.bc().prepare_handle_incoming_block_no_preprocess(0);
  log_capture logs("blockchain:ERROR");
  EXPECT_THROW(env.bc().cleanup_handle_incoming_blocks(false), std::runtime_error);
  EXPECT_TRUE(logs.has("Error syncing blockchain db: sync refused by the test")) << logs.text();
  EXPECT_TRUE(free_from_another_thread(env.pool()));
  EXPECT_TRUE(free_from_another_thread(env.bc()));
  env.db->before_call = nullptr;
}

TEST_F(batch_cleanup, the_fast_sync_list_goes_once_the_chain_is_4096_past_it)
{
  start(1);
  // 5120 blocks: the list of 1024 stays; one more and it goes.
  test_chain::add_blocks(*env.db, env.chain, 5119, 1000, [](std::uint64_t) { return test_chain::block_contents{}; });
  ASSERT_EQ(5120u, env.db->height());
  batch_test_access::hash_check(env.bc()).assign(1024, std::make_pair(crypto::hash{}, std::uint64_t(0)));
  log_capture logs("blockchain:INFO");
  env.bc().prepare_handle_incoming_block_no_preprocess(0);
  EXPECT_TRUE(env.bc().cleanup_handle_incoming_blocks(false));
  EXPECT_EQ(1024u, batch_test_access::hash_check(env.bc()).size());
  EXPECT_TRUE(one_block_batch());
  const auto lines = logs.lines();
  EXPECT_EQ(1, std::count(lines.begin(), lines.end(), "blockchain|INFO|Dumping block hashes, we're now 4k past 1024"))
    << logs.text();
  EXPECT_TRUE(batch_test_access::hash_check(env.bc()).empty());
}

TEST_F(batch_cleanup, a_batch_inside_the_fast_sync_area_is_not_precomputed)
{
  start(3);
  batch_test_access::hash_check(env.bc()).assign(20, std::make_pair(crypto::hash{}, std::uint64_t(0)));
  const auto entries = entries_of(env.build(5));
  std::vector<block> blocks;
  EXPECT_TRUE(env.bc().prepare_handle_incoming_blocks(entries, blocks));
  EXPECT_TRUE(blocks.empty());
  EXPECT_TRUE(batch_test_access::longhash_table(env.bc()).empty());
  EXPECT_TRUE(env.bc().cleanup_handle_incoming_blocks(false));
  batch_test_access::hash_check(env.bc()).clear();
}

} // namespace
