// Block timestamps, block weight limits with the long-term median cache, and the fork's
// policy hooks, over real stores.
#include <gtest/gtest.h>

#include <deque>
#include <fstream>
#include <random>
#include <sstream>

#include "common/median.h"
#include "manager_test_support.h"
#include "zazorededa_basic/zazorededa_basic_impl.h"
#include "zazorededa_basic/zazorededa_format_utils.h"
#include "test_paths.h"

using namespace zazorededa;
using manager_test::chain_env;

namespace {

block block_at(std::uint64_t timestamp)
{
  block b;
  b.major_version = 2;
  b.timestamp = timestamp;
  return b;
}

std::vector<std::uint64_t> oracle_numbers(const std::string& script)
{
  char tmpl[] = "/tmp/tavrel-manager-oracle-XXXXXX";
  const int fd = ::mkstemp(tmpl);
  if (fd < 0)
    throw std::runtime_error("no scratch file");
  ::close(fd);
  std::ofstream(tmpl) << script;
  const std::string out = store_test::run(std::string(TAVREL_PYTHON) + " " + test_paths::source_dir() +
                                          "/tests/zazorededa_core/manager_oracle.py < " + tmpl);
  std::remove(tmpl);
  std::vector<std::uint64_t> values;
  std::istringstream in(out);
  for (std::uint64_t v; in >> v;)
    values.push_back(v);
  return values;
}

} // namespace

// ---- timestamps ----

TEST(blockchain_timestamps, future_limit_and_median_rule)
{
  chain_env env;
  env.add_n(59, 30);
  ASSERT_TRUE(env.init());
  const std::uint64_t now = env.clock->wall_seconds();
  std::uint64_t median = 12345;
  {
    log_capture logs("verify:ERROR");
    EXPECT_TRUE(env.bc->check_block_timestamp(block_at(now + 7200), median));
    EXPECT_FALSE(env.bc->check_block_timestamp(block_at(now + 7201), median));
    EXPECT_TRUE(logs.has(", " + std::to_string(now + 7201) + ", bigger than local time + 2 hours"));
  }
  // 59 blocks: no median test, the median is not written.
  EXPECT_TRUE(env.bc->check_block_timestamp(block_at(0), median));
  EXPECT_EQ(median, 12345u);

  env.add(30); // 60 blocks: the median of blocks 0 to 59, the genesis block included
  std::vector<std::uint64_t> ts;
  for (const auto& b : env.chain.chain())
    ts.push_back(b.blk.timestamp);
  const std::uint64_t want = orvik::misc_utils::median(ts);
  EXPECT_TRUE(env.bc->check_block_timestamp(block_at(want), median));
  EXPECT_EQ(median, want);
  log_capture logs("verify:ERROR");
  EXPECT_FALSE(env.bc->check_block_timestamp(block_at(want - 1), median));
  EXPECT_TRUE(logs.has(", " + std::to_string(want - 1) + ", less than median of last 60 blocks, " +
                       std::to_string(want)));

  // The list form: any size, no future limit, the list is sorted.
  std::vector<std::uint64_t> list = {50, 10, 30};
  EXPECT_TRUE(env.bc->check_block_timestamp(list, block_at(now + 100000), median));
  EXPECT_EQ(median, 30u);
  EXPECT_EQ(list, (std::vector<std::uint64_t>{10, 30, 50}));
  std::vector<std::uint64_t> none;
  EXPECT_TRUE(env.bc->check_block_timestamp(none, block_at(0), median));
  EXPECT_EQ(median, 0u);
}

TEST(blockchain_timestamps, completing_an_alternative_list)
{
  chain_env env;
  env.add_n(120, 10);
  ASSERT_TRUE(env.init());
  const auto& blocks = env.chain.chain();

  std::vector<std::uint64_t> list(10, 7);
  ASSERT_TRUE(env.bc->complete_timestamps_vector(100, list));
  ASSERT_EQ(list.size(), 60u);
  for (std::size_t i = 0; i < 50; ++i)
    EXPECT_EQ(list[10 + i], blocks[100 - i].blk.timestamp);

  std::vector<std::uint64_t> low(10, 7);
  ASSERT_TRUE(env.bc->complete_timestamps_vector(20, low));
  ASSERT_EQ(low.size(), 30u);
  EXPECT_EQ(low.back(), blocks[1].blk.timestamp); // never the genesis block

  std::vector<std::uint64_t> full(60, 7);
  EXPECT_TRUE(env.bc->complete_timestamps_vector(1000000, full));
  EXPECT_EQ(full.size(), 60u);

  log_capture logs("blockchain:ERROR");
  std::vector<std::uint64_t> out_of_range(3, 7);
  EXPECT_FALSE(env.bc->complete_timestamps_vector(120, out_of_range));
  EXPECT_EQ(out_of_range.size(), 3u);
  EXPECT_TRUE(logs.has("internal error: passed start_height not <  m_db->height() -- 120 >= 120"));
}

TEST(blockchain_timestamps, adjusted_time_spacings)
{
  struct row
  {
    std::uint64_t spacing;
    std::uint64_t offset; // answer minus the genesis timestamp
  };
  for (const row& r : {row{60, 3600}, row{30, 1830}, row{120, 5370}})
  {
    chain_env env;
    env.add_n(60, r.spacing);
    ASSERT_TRUE(env.init());
    const std::uint64_t t = env.chain.chain()[0].blk.timestamp;
    EXPECT_EQ(env.bc->get_adjusted_time(60), t + r.offset) << r.spacing;
    EXPECT_EQ(env.bc->get_adjusted_time(59), env.clock->wall_seconds());
  }
}

// ---- weights ----

TEST(blockchain_weights, limits_at_the_edges)
{
  {
    // Version 1, one small block: the floor of 20000 and twice that.
    chain_env env({{1, 0}});
    env.add(60);
    ASSERT_TRUE(env.init());
    EXPECT_EQ(env.bc->get_current_cumulative_block_weight_median(), 20000u);
    EXPECT_EQ(env.bc->get_current_cumulative_block_weight_limit(), 40000u);
    EXPECT_EQ(env.db->inner().get_max_block_size(), 40000u);
  }
  struct row
  {
    std::uint8_t version;
    std::uint64_t block_weight; // of every block above the genesis block
    std::uint64_t median, limit;
    std::uint64_t long_term_of_100000, long_term_of_900000;
  };
  const std::vector<row> rows = {
    {15, 1000, 300000, 600000, 176470, 510000},
    {16, 1000, 300000, 600000, 176470, 510000},
    {10, 1000, 300000, 600000, 100000, 420000},
    {14, 200000, 300000, 600000, 100000, 420000},
    {15, 20000000, 15000000, 30000000, 176470, 510000},
    {12, 20000000, 15000000, 30000000, 100000, 420000},
    {2, 70000, 70000, 140000, 100000, 900000},
  };
  for (const row& r : rows)
  {
    chain_env env({{1, 0}, {r.version, 1}});
    env.add(60);
    for (int i = 0; i < 60; ++i)
      env.add(60, r.block_weight, 100);
    ASSERT_TRUE(env.init());
    EXPECT_EQ(env.bc->get_current_cumulative_block_weight_median(), r.median) << int(r.version);
    EXPECT_EQ(env.bc->get_current_cumulative_block_weight_limit(), r.limit) << int(r.version);
    EXPECT_EQ(env.bc->get_next_long_term_block_weight(100000), r.long_term_of_100000) << int(r.version);
    EXPECT_EQ(env.bc->get_next_long_term_block_weight(900000), r.long_term_of_900000) << int(r.version);
  }
}

TEST(blockchain_weights, random_chains_agree_with_the_oracle)
{
  std::mt19937_64 rng(11);
  for (std::uint8_t version : {1, 4, 9, 10, 13, 15, 16})
    for (std::uint64_t window : {0, 7, 50})
    {
      chain_env env({{1, 0}, {version, 1}});
      env.options.long_term_block_weight_window = window;
      env.add(60);
      const std::size_t n = 20 + rng() % 130;
      for (std::size_t i = 0; i < n; ++i)
      {
        const std::uint64_t scale = (rng() % 3 == 0) ? 5000000 : 400000;
        env.add(60, 1 + rng() % scale, 1 + rng() % scale);
      }
      ASSERT_TRUE(env.init());
      std::ostringstream script;
      const std::uint64_t h = env.db->height();
      script << "weights " << int(version) << " " << (window ? window : 100000) << " " << h << "\n";
      for (std::uint64_t k = 0; k < h; ++k)
        script << env.db->inner().get_block_weight(k) << " " << env.db->inner().get_block_long_term_weight(k) << "\n";
      const std::vector<std::uint64_t> want = oracle_numbers(script.str());
      ASSERT_EQ(want.size(), 4u);
      EXPECT_EQ(env.bc->get_current_cumulative_block_weight_median(), want[0]) << int(version) << " " << window;
      EXPECT_EQ(env.bc->get_current_cumulative_block_weight_limit(), want[1]) << int(version) << " " << window;
      EXPECT_EQ(env.bc->get_next_long_term_block_weight(100000), want[2]) << int(version) << " " << window;
      EXPECT_EQ(env.bc->get_next_long_term_block_weight(900000), want[3]) << int(version) << " " << window;
    }
}

TEST(blockchain_weights, the_long_term_cache_says_how_it_answered)
{
  chain_env env({{1, 0}, {10, 1}});
  env.options.long_term_block_weight_window = 5;
  env.add(60);
  for (std::uint64_t i = 0; i < 8; ++i)
    env.add(60, 1000, 1000 + i * 37 % 11);
  ASSERT_TRUE(env.init());

  auto naive = [&](std::uint64_t start, std::size_t count) {
    std::vector<std::uint64_t> v = env.db->inner().get_long_term_block_weights(start, count);
    return orvik::misc_utils::median(v);
  };
  log_capture logs("blockchain:TRACE");
  std::vector<std::string> answers;
  auto ask = [&]() {
    logs.clear();
    const std::uint64_t h = env.db->height();
    EXPECT_EQ(env.bc->get_long_term_block_weight_median(h - 5, 5), naive(h - 5, 5));
    const std::string prefix = "requesting 5 from " + std::to_string(h - 5);
    for (const char* suffix : {", cached", ", incremental", ", uncached"})
      if (logs.has(prefix + suffix))
        answers.push_back(suffix);
  };
  ask(); // the update after init stored the zero tip: reloaded once more
  ask();
  env.add(60, 1000, 5000);
  ask();
  env.add(60, 1000, 3);
  ask();
  static_cast<BlockchainDB*>(env.db)->pop_block();
  ask();
  ask();
  EXPECT_EQ(answers, (std::vector<std::string>{", uncached", ", cached", ", incremental", ", incremental",
                                               ", uncached", ", cached"}));

  log_capture errors("blockchain:ERROR");
  EXPECT_THROW(env.bc->get_long_term_block_weight_median(0, 0), std::runtime_error);
  EXPECT_TRUE(errors.has("count == 0"));
}

TEST(blockchain_weights, last_weights_and_known_weights)
{
  chain_env empty;
  EXPECT_FALSE(empty.init_without_genesis());
  std::vector<std::uint64_t> kept = {1, 2, 3};
  empty.bc->get_last_n_blocks_weights(kept, 100);
  EXPECT_EQ(kept, (std::vector<std::uint64_t>{1, 2, 3}));

  chain_env env;
  env.add(60);
  for (std::uint64_t i = 1; i < 30; ++i)
    env.add(60, 1000 + i, 0);
  ASSERT_TRUE(env.init());
  std::vector<std::uint64_t> w;
  env.bc->get_last_n_blocks_weights(w, 100);
  ASSERT_EQ(w.size(), 30u);
  for (std::uint64_t i = 1; i < 30; ++i)
    EXPECT_EQ(w[i], 1000 + i);
  env.bc->get_last_n_blocks_weights(w, 3);
  EXPECT_EQ(w, (std::vector<std::uint64_t>{1027, 1028, 1029}));

  log_capture logs("blockchain:ERROR");
  EXPECT_FALSE(env.bc->has_block_weights(0, 0));
  EXPECT_TRUE(logs.has("nblocks is 0"));
  EXPECT_FALSE(env.bc->has_block_weights(0, 1));
  EXPECT_FALSE(env.bc->has_block_weights(~0ull, 2));
}

// ---- policy hooks ----

namespace {

// Reports a chosen height after attachment; everything else is the LMDB store's.
class tall_store : public DeradizeraRADI
{
public:
  std::uint64_t reported = 0;
  std::uint64_t height() const override { return reported ? reported : DeradizeraRADI::height(); }
};

} // namespace

TEST(blockchain_policy, native_road_and_fast_difficulty_by_network)
{
  store_test::temp_dir dir;
  auto clock = std::make_shared<manual_chain_clock>();
  test_chain::builder chain(clock);
  auto* db = new tall_store;
  db->open(dir.path, STORE_OPEN_FAST);
  auto building = manager_test::building_schedule(*db, {{1, 0}, {16, 1}});
  for (int i = 0; i < 3; ++i)
  {
    clock->advance_us(60000000);
    db_wtxn_guard g(db);
    test_chain::builder::add_to(*db, chain.next({}));
  }
  Blockchain bc(manager_test::unused_pool(), clock);
  HardFork* hf = nullptr;
  ASSERT_TRUE(bc.init(db, hf, MAINNET, true));
  db->reported = 100000;
  EXPECT_FALSE(bc.use_tvrl_branch(5));
  EXPECT_TRUE(bc.use_tvrl_branch(100000));
  db->reported = 100001;
  EXPECT_TRUE(bc.use_tvrl_branch(5));
  db->reported = 0;
  EXPECT_TRUE(bc.tvrl_fast_difficulty_active(100000));
  EXPECT_FALSE(bc.tvrl_fast_difficulty_active(99999));
  EXPECT_TRUE(bc.allows_tvrl_staking_pool(17));
  EXPECT_FALSE(bc.allows_tvrl_staking_pool(16));
  EXPECT_FALSE(bc.allows_tvrl_staking_pool(18));
  EXPECT_FALSE(bc.tvrl_reward_counters(0, 17));
  EXPECT_FALSE(bc.tvrl_reward_counters(3, 16));

  // Test network and the plain fake chain: neither road.
  chain_env testnet({{1, 0}, {16, 1}});
  testnet.add_n(3);
  testnet.unattached.release();
  ASSERT_TRUE(testnet.bc->init(testnet.db, TESTNET, true, nullptr, 0));
  EXPECT_FALSE(testnet.bc->tvrl_fast_difficulty_active(100000));
  EXPECT_FALSE(testnet.bc->use_tvrl_branch(100000));

  chain_env fake({{1, 0}, {16, 1}, {17, 100000}});
  fake.add_n(3);
  ASSERT_TRUE(fake.init());
  EXPECT_FALSE(fake.bc->tvrl_fast_difficulty_active(100000)); // no staking in mode 0
  EXPECT_FALSE(fake.bc->use_tvrl_branch(5));
  EXPECT_FALSE(fake.bc->allows_tvrl_staking_pool(17));
  EXPECT_FALSE(fake.bc->tvrl_reward_counters(3, 17));
}

TEST(blockchain_policy, staking_reserve_at_the_tip)
{
  chain_env env;
  env.add_n(3);
  ASSERT_TRUE(env.init());
  struct row
  {
    std::uint64_t mined, issued, reserved;
    std::uint64_t reserve; // 0 with throws set
    bool throws;
  };
  const std::uint64_t budget = 20000000000000000ull;
  const std::vector<row> rows = {
    {0, 0, 0, budget, false},
    {8500000000000000ull, budget, 0, 0, false},
    {1, budget, 1, 0, true},
    {8500000000000001ull, 0, 0, 0, true},
    {1, budget + 1, 0, 0, true},
    {1, 1000000000000000ull, 2000000000000000ull, 17000000000000000ull, false},
    {1, 0, budget, 0, false},
    {1, 0, budget + 1, 0, true},
  };
  for (const row& r : rows)
  {
    env.db->counters_hook = [&](std::uint64_t height) {
      EXPECT_EQ(height, 2u);
      tvrl_policy::counters c;
      c.original_mined = r.mined;
      c.staking_issued = r.issued;
      c.staking_reserved = r.reserved;
      return c;
    };
    if (r.throws)
    {
      try
      {
        env.bc->tvrl_staking_reserve();
        ADD_FAILURE() << "no throw for " << r.issued << " " << r.reserved;
      }
      catch (const DB_ERROR& e)
      {
        EXPECT_STREQ(e.what(), "Invalid staking reserve at the chain tip");
      }
    }
    else
      EXPECT_EQ(env.bc->tvrl_staking_reserve(), r.reserve);
  }
}

TEST(blockchain_policy, tip_base_reward_and_the_tip_rescan)
{
  chain_env env;
  env.add_n(4);
  ASSERT_TRUE(env.init());
  std::uint64_t reward = 0, expected = 0;
  ASSERT_TRUE(env.bc->get_tip_base_reward(300000, 2, reward));
  ASSERT_TRUE(get_block_reward(300000, 1, env.chain.chain().back().coins_generated, expected, 2));
  EXPECT_EQ(reward, expected);

  log_capture logs("blockchain:DEBUG");
  env.db->reset_counts();
  env.bc->rescan_tvrl_tip();
  EXPECT_TRUE(logs.has("Invalidating block template cache"));
  EXPECT_EQ(env.db->calls("add_max_block_size"), 1u);
}
