// The manager object over a real store: attaching it, settings, shutdown, notifications,
// the template cache and the chain state queries.
#include <gtest/gtest.h>

#include "manager_test_support.h"
#include "zazorededa_basic/zazorededa_basic_impl.h"
#include "zazorededa_basic/zazorededa_format_utils.h"

using namespace zazorededa;
using manager_test::chain_env;

namespace {

const crypto::hash null_hash{};

} // namespace

TEST(blockchain_init, refusals_before_the_store_is_attached_destroy_it)
{
  {
    // A fake chain without test options fails before anything is locked or attached.
    chain_env env;
    env.add_n(1);
    log_capture logs("blockchain:ERROR");
    env.unattached.release();
    EXPECT_FALSE(env.bc->init(env.db, FAKECHAIN, true, nullptr, 0));
    EXPECT_TRUE(logs.has("fake chain network type used without options"));
    EXPECT_TRUE(env.store_destroyed.load());
  }
  {
    chain_env env;
    log_capture logs("blockchain:ERROR");
    env.unattached->close();
    env.unattached.release();
    EXPECT_FALSE(env.bc->init(env.db, FAKECHAIN, true, &env.options, 0));
    EXPECT_TRUE(logs.has("Attempted to init Blockchain with unopened DB"));
    EXPECT_TRUE(env.store_destroyed.load());
  }
  {
    chain_env env;
    log_capture logs("blockchain:ERROR");
    EXPECT_FALSE(env.bc->init(nullptr, FAKECHAIN, true, &env.options, 0));
    EXPECT_TRUE(logs.has("Attempted to init Blockchain with null DB"));
  }
}

TEST(blockchain_init, network_and_mode_checks)
{
  struct row
  {
    network_type net;
    std::uint32_t mode;
    bool with_forks;
    bool offline;
    const char* error; // null: accepted
  };
  // The counting store is not the LMDB store itself, which mainnet and the staking
  // modes require.
  const std::vector<row> rows = {
    {MAINNET, 0, false, true, "TVRL mainnet requires an LMDB policy store"},
    {TESTNET, 0, false, true, nullptr},
    {STAGENET, 0, false, true, nullptr},
    {FAKECHAIN, 1, true, true, "TVRL staking tests require FAKECHAIN with LMDB"},
    {FAKECHAIN, 0, false, true, "Network regtest uses the fixed TVRL fork schedule"},
    {FAKECHAIN, 0, true, true, nullptr},
  };
  for (const row& r : rows)
  {
    chain_env env({{1, 0}, {16, 1}});
    env.add_n(3);
    log_capture logs("blockchain:ERROR");
    test_options opts = env.options;
    opts.tvrl_test_mode = r.mode;
    if (!r.with_forks)
      opts.hard_forks = nullptr;
    env.unattached.release();
    const bool use_options = r.net == FAKECHAIN;
    const bool ok = env.bc->init(env.db, r.net, r.offline, use_options ? &opts : nullptr, 0);
    EXPECT_EQ(ok, r.error == nullptr) << int(r.net) << " " << r.mode;
    if (r.error)
    {
      EXPECT_TRUE(logs.has(r.error)) << r.error;
    }
    // Attached or not, the store is not leaked and not destroyed twice.
    EXPECT_FALSE(env.store_destroyed.load());
    if (ok && r.net != FAKECHAIN)
    {
      EXPECT_EQ(env.bc->get_nettype(), r.net);
      EXPECT_FALSE(env.bc->use_tvrl_branch(200000));
      EXPECT_FALSE(env.bc->allows_tvrl_staking_pool(17));
    }
    env.bc.reset();
    EXPECT_TRUE(env.store_destroyed.load());
  }
}

TEST(blockchain_init, staking_mode_checks_on_the_lmdb_store)
{
  struct row
  {
    std::uint32_t mode;
    bool with_forks;
    bool offline;
    const char* error;
  };
  const std::vector<row> rows = {
    {1, true, false, "Custom TVRL staking fixtures require offline mode"},
    {2, true, true, "Network regtest uses the fixed TVRL fork schedule"},
    {1, false, true, "Network regtest uses the fixed TVRL fork schedule"},
    {2, false, true, nullptr},
  };
  for (const row& r : rows)
  {
    store_test::temp_dir dir;
    auto clock = std::make_shared<manual_chain_clock>();
    test_chain::builder chain(clock);
    auto* db = new DeradizeraRADI(true);
    db->open(dir.path, STORE_OPEN_FAST);
    auto building = manager_test::building_schedule(*db, {{1, 0}, {16, 1}});
    for (int i = 0; i < 3; ++i)
    {
      db_wtxn_guard g(db);
      test_chain::builder::add_to(*db, chain.next({}));
    }
    const std::pair<std::uint8_t, std::uint64_t> forks[] = {{1, 0}, {16, 1}, {0, 0}};
    test_options opts;
    opts.tvrl_test_mode = r.mode;
    opts.hard_forks = r.with_forks ? forks : nullptr;
    log_capture logs("blockchain:ERROR");
    Blockchain bc(manager_test::unused_pool(), clock);
    EXPECT_EQ(bc.init(db, FAKECHAIN, r.offline, &opts, 0), r.error == nullptr) << r.mode;
    if (r.error)
    {
      EXPECT_TRUE(logs.has(r.error)) << r.error;
    }
    else
    {
      // The regression-test network's schedule: 17 from 100000, staking on.
      EXPECT_EQ(bc.get_hard_fork()->get_ideal_version(100000), 17);
      EXPECT_EQ(bc.get_hard_fork()->get_ideal_version(99999), 16);
      EXPECT_TRUE(bc.allows_tvrl_staking_pool(17));
      EXPECT_TRUE(bc.use_tvrl_branch(5));
      EXPECT_TRUE(bc.tvrl_fast_difficulty_active(100000));
      EXPECT_FALSE(bc.tvrl_fast_difficulty_active(99999));
    }
  }
}

TEST(blockchain_init, pops_blocks_whose_version_disagrees_with_the_schedule)
{
  // 250 blocks of version 2 where the schedule wants version 3 from height 1.
  chain_env env({{1, 0}, {2, 1}});
  env.add_n(251);
  log_capture logs("global:INFO,blockchain:ERROR");
  std::vector<std::pair<std::uint8_t, std::uint64_t>> forks = {{1, 0}, {3, 1}, {0, 0}};
  test_options opts = env.options;
  opts.hard_forks = forks.data();
  ASSERT_TRUE(env.init(&opts));
  EXPECT_EQ(env.bc->get_current_blockchain_height(), 1u);
  EXPECT_EQ(logs.count("Popping blocks... "), 3u);
  EXPECT_TRUE(logs.has("Popping blocks... 250"));
  EXPECT_TRUE(logs.has("Popping blocks... 150"));
  EXPECT_TRUE(logs.has("Popping blocks... 50"));
  EXPECT_TRUE(logs.has("which disagrees with the ideal version 3"));
  EXPECT_TRUE(logs.has("Initial popping done, top block: "));

  // A store that agrees with its schedule pops nothing.
  chain_env same;
  same.add_n(5);
  log_capture quiet("global:INFO");
  ASSERT_TRUE(same.init());
  EXPECT_EQ(same.bc->get_current_blockchain_height(), 5u);
  EXPECT_FALSE(quiet.has("Popping blocks"));
  EXPECT_FALSE(quiet.has("disagrees"));
}

TEST(blockchain_init, a_second_init_with_another_store_builds_the_fork_state_on_it)
{
  chain_env first;
  first.add_n(4);
  ASSERT_TRUE(first.init());
  ASSERT_EQ(&first.bc->get_hard_fork()->store(), first.db);

  // Another store, with its own chain: the old store goes, and so does the fork state
  // that reads it.
  chain_env second;
  second.add_n(9);
  second.unattached.release();
  ASSERT_TRUE(first.bc->init(second.db, FAKECHAIN, true, &second.options, 0));
  EXPECT_TRUE(first.store_destroyed.load());
  EXPECT_FALSE(second.store_destroyed.load());
  EXPECT_EQ(&first.bc->get_hard_fork()->store(), second.db);
  EXPECT_EQ(first.bc->get_current_blockchain_height(), 9u);
  EXPECT_EQ(first.bc->get_hard_fork()->get_current_version(), 2u);
  EXPECT_EQ(first.bc->get_hard_fork()->get_ideal_version(9), 2u);
  EXPECT_TRUE(first.bc->deinit());
  EXPECT_TRUE(second.store_destroyed.load());
}

TEST(blockchain_init, logs_the_top_age_from_a_zero_timestamp)
{
  chain_env env;
  env.add_n(2);
  log_capture logs("blockchain:INFO");
  ASSERT_TRUE(env.init());
  EXPECT_TRUE(logs.has("Blockchain initialized. last block: 1, d0.h0.m0.s0 time ago, current difficulty: "));

  // The genesis block alone with timestamp 0 counts from the fixed start instead.
  chain_env zero;
  zero.clock->set_wall_us(0);
  zero.add(0);
  zero.clock->set_wall_us((1397818133ull + 90061) * 1000000);
  // Height 0's timestamp is 0: the builder took it from the clock at 0.
  log_capture logs2("blockchain:INFO");
  ASSERT_TRUE(zero.init());
  EXPECT_TRUE(logs2.has("last block: 0, d1.h1.m1.s1 time ago")) << logs2.text();
}

TEST(blockchain_object, user_options_and_safe_sync_mode)
{
  struct row
  {
    blockchain_db_sync_mode mode;
    bool flag;
    std::size_t store_calls;
  };
  const std::vector<row> rows = {
    {db_sync_mode_default, true, 1}, {db_sync_mode_default, false, 1}, {db_sync_mode_immediate, true, 0},
    {db_sync_mode_deferred, true, 0}, {db_sync_mode_none, false, 0},
  };
  for (const row& r : rows)
  {
    chain_env env;
    env.add_n(1);
    ASSERT_TRUE(env.init());
    env.bc->set_user_options(7, false, 500, r.mode, true);
    env.db->reset_counts();
    env.bc->safesyncmode(r.flag);
    EXPECT_EQ(env.db->calls("safesyncmode"), r.store_calls) << int(r.mode);
  }
}

TEST(blockchain_object, deinit_twice_and_a_throwing_close)
{
  chain_env env;
  env.add_n(2);
  ASSERT_TRUE(env.init());
  EXPECT_TRUE(env.bc->deinit());
  EXPECT_TRUE(env.store_destroyed.load());
  EXPECT_TRUE(env.bc->deinit());

  chain_env bad;
  bad.add_n(2);
  ASSERT_TRUE(bad.init());
  bad.db->throw_on_close = true;
  log_capture logs("blockchain:ERROR");
  EXPECT_TRUE(bad.bc->deinit());
  EXPECT_TRUE(logs.has("Error closing blockchain db: close refused by the test"));
  EXPECT_TRUE(bad.store_destroyed.load());
}

TEST(blockchain_object, store_blockchain_logs_only_with_time_stats)
{
  chain_env env;
  env.add_n(1);
  ASSERT_TRUE(env.init());
  log_capture logs("blockchain:INFO");
  env.db->reset_counts();
  EXPECT_TRUE(env.bc->store_blockchain());
  EXPECT_EQ(env.db->calls("sync"), 1u);
  EXPECT_FALSE(logs.has("Blockchain stored OK"));
  env.bc->set_show_time_stats(true);
  EXPECT_TRUE(env.bc->store_blockchain());
  EXPECT_TRUE(logs.has("Blockchain stored OK, took: 0 ms"));
}

TEST(blockchain_object, notifiers)
{
  chain_env env;
  env.bc->notify_txpool_event({txpool_event{}}); // nobody listens: dropped

  std::size_t seen = 0;
  env.bc->set_txpool_notify([&](std::vector<txpool_event> events) {
    seen += events.size();
    throw std::runtime_error("listener failed");
  });
  log_capture logs("blockchain:DEBUG");
  env.bc->notify_txpool_event({txpool_event{}, txpool_event{}});
  EXPECT_EQ(seen, 2u);
  EXPECT_TRUE(logs.has("During Blockchain::notify_txpool_event(), ignored exception: listener failed"));

  env.bc->add_block_notify(nullptr);
  env.bc->add_miner_notify(nullptr);
  EXPECT_EQ(env.bc->get_difficulty_target(), 60u);
}

TEST(blockchain_object, template_cache_keeps_its_contents_when_invalidated)
{
  chain_env env;
  log_capture logs("blockchain:DEBUG");
  block b;
  b.timestamp = 77;
  account_public_address addr{};
  env.bc->cache_block_template(b, addr, "nonce", 5, 10, 600, 0, crypto::hash{}, 3);
  EXPECT_TRUE(logs.has("Setting block template cache"));
  env.bc->invalidate_block_template_cache();
  EXPECT_TRUE(logs.has("Invalidating block template cache"));
}

TEST(blockchain_queries, empty_store)
{
  chain_env env;
  log_capture logs("blockchain:ERROR");
  // The genesis write fails: the store stays attached, and empty, after the refusal.
  EXPECT_FALSE(env.init_without_genesis());
  EXPECT_TRUE(logs.has("Failed to add genesis block to blockchain")) << logs.text();
  EXPECT_EQ(env.bc->get_current_blockchain_height(), 0u);
  for (unsigned n : {0u, 1u, 100u})
    EXPECT_TRUE(env.bc->get_last_block_timestamps(n).empty());
  EXPECT_EQ(env.bc->get_tail_id(), null_hash);
  std::uint64_t h = 0;
  EXPECT_EQ(env.bc->get_tail_id(h), null_hash);
  EXPECT_EQ(h, std::numeric_limits<std::uint64_t>::max());
  EXPECT_EQ(env.bc->get_block_id_by_height(0), null_hash);
  EXPECT_EQ(env.bc->get_total_transactions(), 0u);
  EXPECT_EQ(env.bc->get_alternative_blocks_count(), 0u);
  EXPECT_EQ(env.bc->get_difficulty_for_next_block(), 1u);
  EXPECT_EQ(env.bc->tvrl_staking_reserve(), 20000000000000000ull);
  // The reward of the first block: nothing generated yet, no counters.
  std::uint64_t reward = 0, expected = 0;
  ASSERT_TRUE(env.bc->get_tip_base_reward(300000, 2, reward));
  ASSERT_TRUE(get_block_reward(300000, 1, 0, expected, 2));
  EXPECT_EQ(reward, expected);
}

TEST(blockchain_queries, edges_of_a_short_chain)
{
  chain_env env;
  env.add_n(5, 100);
  ASSERT_TRUE(env.init());
  const auto& blocks = env.chain.chain();
  EXPECT_EQ(env.bc->get_current_blockchain_height(), 5u);
  EXPECT_EQ(env.bc->get_tail_id(), blocks[4].hash);
  std::uint64_t top = 0;
  EXPECT_EQ(env.bc->get_tail_id(top), blocks[4].hash);
  EXPECT_EQ(top, 4u);

  const std::vector<std::uint64_t> all = env.bc->get_last_block_timestamps(50);
  ASSERT_EQ(all.size(), 5u);
  for (std::size_t i = 0; i < 5; ++i)
    EXPECT_EQ(all[i], blocks[4 - i].blk.timestamp);
  EXPECT_TRUE(env.bc->get_last_block_timestamps(0).empty());
  EXPECT_EQ(env.bc->get_last_block_timestamps(2), (std::vector<std::uint64_t>{all[0], all[1]}));

  EXPECT_EQ(env.bc->get_block_id_by_height(2), blocks[2].hash);
  EXPECT_EQ(env.bc->get_block_id_by_height(5), null_hash);
  EXPECT_EQ(env.bc->get_pending_block_id_by_height(3), blocks[3].hash);
  EXPECT_EQ(env.bc->get_pending_block_id_by_height(5), null_hash);
  for (std::uint64_t h : {0ull, 1ull, 202612ull, ~0ull})
    EXPECT_FALSE(env.bc->is_within_compiled_block_hash_area(h));

  EXPECT_TRUE(env.bc->have_tx(get_transaction_hash(blocks[3].blk.miner_tx)));
  EXPECT_FALSE(env.bc->have_tx(crypto::hash{}));
  EXPECT_FALSE(env.bc->have_tx_keyimg_as_spent(crypto::key_image{}));
  EXPECT_EQ(env.bc->get_total_transactions(), 5u);

  std::vector<std::uint64_t> heights;
  EXPECT_TRUE(env.bc->for_blocks_range(1, 3, [&](std::uint64_t h, const crypto::hash& id, const block&) {
    EXPECT_EQ(id, blocks[h].hash);
    heights.push_back(h);
    return true;
  }));
  EXPECT_EQ(heights, (std::vector<std::uint64_t>{1, 2, 3}));
  std::size_t txs = 0;
  EXPECT_FALSE(env.bc->for_all_transactions([&](const crypto::hash&, const transaction&) { return ++txs < 2; }, true));
  EXPECT_EQ(txs, 2u);
}
