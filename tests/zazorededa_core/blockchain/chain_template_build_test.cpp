// Block templates from a real manager and pool over a real store: the cache and its
// reuse key, named parents on the main chain and on a stored branch, miner outputs per
// version, the RandomX seed, and the branch's emission counters against the Python oracle.
#include <gtest/gtest.h>

#include "chain_template_support.h"
#include "tx_pool_fixture.h"
#include "zazorededa_basic/tx_checks.h"
#include "zazorededa_basic/zazorededa_basic_impl.h"
#include "zazorededa_core/blockchain/blockchain_internal.h"
#include "zazorededa_core/pool/tx_pool.h"

using namespace zazorededa;
using namespace pool_test;
using namespace template_test;

namespace {

struct template_out
{
  block b;
  difficulty_type difficulty = 0;
  std::uint64_t height = 0;
  std::uint64_t reward = 0;
  std::uint64_t seed_height = 777;
  crypto::hash seed_hash{};
  bool ok = false;
};

class chain_template : public ::testing::Test
{
protected:
  pool_env env;
  std::pair<std::uint8_t, std::uint64_t> schedule[3] = {{1, 0}, {16, 1}, {0, 0}};
  test_chain::builder pool_txs{env.clock, 61};
  account_public_address address{};
  account_public_address other_address{};

  void start(std::uint8_t version = 16, std::size_t blocks = 3)
  {
    schedule[1].first = version;
    env.forks = schedule;
    address = test_chain::test_account::from_seed(31).address();
    other_address = test_chain::test_account::from_seed(32).address();
    env.open();
    env.add_blocks(blocks);
    env.reopen();
  }
  template_out make(const blobdata& nonce = "ab", const crypto::hash* from = nullptr,
                    const account_public_address* to = nullptr)
  {
    template_out t;
    std::memset(&t.seed_hash, 0x55, sizeof(t.seed_hash));
    t.ok = env.chain().create_block_template(t.b, from, to ? *to : address, t.difficulty, t.height, t.reward, nonce,
                                             t.seed_height, t.seed_hash);
    return t;
  }
  // A ready pool transaction given straight to the pool's records (moves the cookie).
  crypto::hash put(std::uint8_t image, std::uint64_t weight, std::uint64_t fee)
  {
    const transaction tx = v2_spending(pool_txs, {key_image_of(image, 9)});
    const crypto::hash id = get_transaction_hash(tx);
    env.store_record(id, tx_to_blob(tx), make_meta(weight, fee, env.clock->wall_seconds(), relay_method::broadcast));
    std::lock_guard<std::recursive_mutex> l(tx_pool_test_access::pool_mutex(env.pool()));
    env.pool().insert_key_images(tx, id, relay_method::broadcast);
    env.pool().add_tx_to_transient_lists(id, double(fee) / double(weight), env.clock->wall_seconds());
    tx_pool_test_access::plant_inputs_ok(env.pool(), id, 1, env.db->top_block_hash());
    return id;
  }
  std::uint64_t generated_at(std::uint64_t h) const { return env.db->get_block_already_generated_coins(h); }
  void check_miner_outputs(std::uint8_t v, std::size_t outputs);
};

std::uint64_t paid(const transaction& tx)
{
  std::uint64_t s = 0;
  for (const auto& o : tx.vout)
    s += o.amount;
  return s;
}

TEST_F(chain_template, on_the_top_pays_the_reward_at_exactly_its_weight)
{
  start();
  const crypto::hash a = put(1, 3000, 60000000);
  const template_out t = make();
  ASSERT_TRUE(t.ok);
  EXPECT_EQ(env.db->height(), t.height);
  EXPECT_EQ(env.db->top_block_hash(), t.b.prev_id);
  EXPECT_EQ(16, t.b.major_version);
  EXPECT_EQ(16, t.b.minor_version);
  EXPECT_EQ(env.clock->wall_seconds(), t.b.timestamp);
  EXPECT_EQ(std::vector<crypto::hash>{a}, t.b.tx_hashes);
  EXPECT_EQ(env.chain().get_difficulty_for_next_block(), t.difficulty);
  const std::uint64_t base = oracle_reward(generated_at(t.height - 1));
  EXPECT_EQ(base + 60000000, t.reward);
  EXPECT_EQ(t.reward, paid(t.b.miner_tx));
  ASSERT_EQ(1u, t.b.miner_tx.vout.size());
  EXPECT_TRUE(std::holds_alternative<txout_to_tagged_key>(t.b.miner_tx.vout[0].target));
  // The miner transaction carries the extra nonce and passes both chain checks.
  const std::string extra(t.b.miner_tx.extra.begin(), t.b.miner_tx.extra.end());
  EXPECT_NE(std::string::npos, extra.find("ab"));
  EXPECT_TRUE(env.chain().prevalidate_miner_transaction(t.b, t.height, 16));
  std::uint64_t reward = 0;
  bool partial = true;
  const std::size_t weight = 3000 + get_transaction_weight(t.b.miner_tx);
  EXPECT_TRUE(env.chain().validate_miner_transaction(t.b, weight, 60000000, reward, generated_at(t.height - 1),
                                                     partial, 16));
  EXPECT_EQ(base, reward);
  EXPECT_FALSE(partial);
  // Version 16 uses RandomX: the seed of a young chain is the genesis block.
  EXPECT_EQ(0u, t.seed_height);
  EXPECT_EQ(env.db->get_block_hash_from_height(0), t.seed_hash);
}

TEST_F(chain_template, cached_template_comes_back_with_a_raised_timestamp_and_no_fill)
{
  start();
  put(1, 3000, 60000000);
  log_capture logs("blockchain:DEBUG,txpool:DEBUG");
  const template_out first = make();
  ASSERT_TRUE(first.ok);
  EXPECT_EQ(1u, logs.count("blockchain|DEBUG|Setting block template cache"));
  logs.clear();
  env.clock->advance_us(45 * 1000000ull);
  const template_out second = make();
  ASSERT_TRUE(second.ok);
  EXPECT_EQ(1u, logs.count("blockchain|DEBUG|Using cached template")) << logs.text();
  EXPECT_EQ(0u, logs.count("Filling block template"));
  EXPECT_EQ(0u, logs.count("Not using cached template"));
  EXPECT_EQ(first.b.timestamp + 45, second.b.timestamp);
  EXPECT_EQ(tx_to_blob(first.b.miner_tx), tx_to_blob(second.b.miner_tx));
  EXPECT_EQ(first.b.tx_hashes, second.b.tx_hashes);
  EXPECT_EQ(first.b.prev_id, second.b.prev_id);
  EXPECT_EQ(first.difficulty, second.difficulty);
  EXPECT_EQ(first.height, second.height);
  EXPECT_EQ(first.reward, second.reward);
  EXPECT_EQ(first.seed_height, second.seed_height);
  EXPECT_EQ(first.seed_hash, second.seed_hash);
  // The raise was written back; an earlier clock never lowers it.
  env.clock->set_wall_us((first.b.timestamp - 100) * 1000000ull);
  const template_out third = make();
  EXPECT_EQ(second.b.timestamp, third.b.timestamp);
  // The returned block's id is that of its own header, not of the older one.
  EXPECT_NE(get_block_hash(first.b), get_block_hash(second.b));
  EXPECT_EQ(get_block_hash(block(second.b)), get_block_hash(second.b));
}

TEST_F(chain_template, each_key_part_that_differs_shows_in_the_line_and_drops_the_cache)
{
  start();
  ASSERT_TRUE(make("ab").ok);
  log_capture logs("blockchain:DEBUG");
  struct step
  {
    const char* name;
    std::function<template_out()> ask;
    const char* line;
  };
  const step steps[] = {
    {"nonce of the same length", [&] { return make("ac"); },
     "blockchain|DEBUG|Not using cached template: address 1, nonce 0, cookie 1, from_block 0"},
    {"another address", [&] { return make("ac", nullptr, &other_address); },
     "blockchain|DEBUG|Not using cached template: address 0, nonce 1, cookie 1, from_block 0"},
    {"a pool change", [&] {
       put(2, 3000, 60000000);
       return make("ac", nullptr, &other_address);
     },
     "blockchain|DEBUG|Not using cached template: address 1, nonce 1, cookie 0, from_block 0"},
    // The top-id comparison is not printed.
    {"a new top", [&] {
       env.add_blocks(1);
       return make("ac", nullptr, &other_address);
     },
     "blockchain|DEBUG|Not using cached template: address 1, nonce 1, cookie 1, from_block 0"},
  };
  for (const auto& s : steps)
  {
    SCOPED_TRACE(s.name);
    logs.clear();
    const template_out t = s.ask();
    ASSERT_TRUE(t.ok);
    const auto lines = logs.lines();
    ASSERT_GE(lines.size(), 3u) << logs.text();
    EXPECT_EQ(s.line, lines[0]);
    EXPECT_EQ("blockchain|DEBUG|Invalidating block template cache", lines[1]);
    EXPECT_EQ(1u, logs.count("blockchain|DEBUG|Setting block template cache"));
  }
  logs.clear();
  ASSERT_TRUE(make("ac", nullptr, &other_address).ok);
  EXPECT_EQ(1u, logs.count("blockchain|DEBUG|Using cached template")) << logs.text();
  // After an invalidation a request matching in every part is built anew, without the line.
  env.chain().invalidate_block_template_cache();
  logs.clear();
  ASSERT_TRUE(make("ac", nullptr, &other_address).ok);
  EXPECT_EQ(0u, logs.count("Using cached template"));
  EXPECT_EQ(0u, logs.count("Not using cached template"));
  EXPECT_EQ(1u, logs.count("Setting block template cache"));
}

TEST_F(chain_template, named_main_chain_parent_neither_uses_nor_replaces_the_cache)
{
  start(16, 4);
  const template_out top = make();
  ASSERT_TRUE(top.ok);
  const crypto::hash parent = env.db->get_block_hash_from_height(2);
  log_capture logs("blockchain:DEBUG");
  const template_out on_parent = make("ab", &parent);
  ASSERT_TRUE(on_parent.ok) << logs.text();
  EXPECT_EQ(0u, logs.count("cached template"));
  EXPECT_EQ(0u, logs.count("block template cache"));
  EXPECT_EQ(parent, on_parent.b.prev_id);
  EXPECT_EQ(3u, on_parent.height);
  EXPECT_EQ(oracle_reward(generated_at(2)), on_parent.reward);
  EXPECT_EQ(0u, on_parent.seed_height);
  EXPECT_EQ(env.db->get_block_hash_from_height(0), on_parent.seed_hash);
  logs.clear();
  const template_out again = make();
  EXPECT_EQ(1u, logs.count("blockchain|DEBUG|Using cached template")) << logs.text();
  EXPECT_EQ(top.b.prev_id, again.b.prev_id);
}

TEST_F(chain_template, unknown_parent_is_refused)
{
  start();
  crypto::hash nowhere{};
  nowhere.data[0] = 0x42;
  log_capture logs("blockchain:ERROR");
  const template_out t = make("ab", &nowhere);
  EXPECT_FALSE(t.ok);
  EXPECT_EQ(std::vector<std::string>{"blockchain|ERROR|Unknown from block"}, logs.lines());
}

TEST_F(chain_template, stored_branch_parent_takes_its_height_coins_and_weight)
{
  start(16, 4);
  // A branch block on main-chain block 1, stored with coins that put the next block in
  // the second emission era and a cumulative weight that limits the fill.
  const std::uint64_t era_two = 1500000000000000ull + 2000000000ull * 2125000ull;
  block alt;
  alt.major_version = 16;
  alt.minor_version = 16;
  alt.timestamp = env.clock->wall_seconds() - 10;
  alt.prev_id = env.db->get_block_hash_from_height(1);
  alt.miner_tx = env.builder.make_miner_tx(2, 2000000000, 2);
  const crypto::hash alt_id = get_block_hash(alt);
  alt_block_data_t data{};
  data.height = 2;
  data.cumulative_weight = 400000;
  data.cumulative_difficulty_low = 3;
  data.already_generated_coins = era_two;
  {
    LockedTXN batch(*env.db);
    env.db->add_alt_block(alt_id, data, block_to_blob(alt));
    batch.commit();
  }
  // 400000 - 400000 / 20 = 380000: the fill may take up to 2 x 380000 - 600.
  put(1, 759400, 90000000);
  const template_out top = make();  // cached, and must stay so
  ASSERT_TRUE(top.ok);
  log_capture logs("blockchain:DEBUG");
  const template_out t = make("ab", &alt_id);
  ASSERT_TRUE(t.ok) << logs.text();
  EXPECT_EQ(3u, t.height);
  EXPECT_EQ(alt_id, t.b.prev_id);
  EXPECT_EQ(16, t.b.major_version);
  EXPECT_EQ(1u, t.b.tx_hashes.size());
  EXPECT_EQ(oracle_reward(era_two) + 90000000, t.reward);
  EXPECT_EQ(1000000000u + 90000000, t.reward);
  // The branch starts above the seed height: the main chain's seed.
  EXPECT_EQ(0u, t.seed_height);
  EXPECT_EQ(env.db->get_block_hash_from_height(0), t.seed_hash);
  EXPECT_EQ(0u, logs.count("block template cache"));
}

TEST_F(chain_template, pre_randomx_version_leaves_the_seed_alone)
{
  start(11);
  const template_out t = make();
  ASSERT_TRUE(t.ok);
  EXPECT_EQ(777u, t.seed_height);
  EXPECT_EQ(crypto::hash{}, t.seed_hash);
}

// Eleven non-zero digits from 10^4 up: 111,111,111,110,000 in all.
void chain_template::check_miner_outputs(std::uint8_t v, std::size_t outputs)
{
  const std::uint64_t total = 111111111110000ull;
  start(v);
  const std::uint64_t base = oracle_reward(generated_at(env.db->height() - 1));
  put(1, 3000, total - base);
  const template_out t = make();
  ASSERT_TRUE(t.ok);
  EXPECT_EQ(total, paid(t.b.miner_tx));
  EXPECT_EQ(outputs, t.b.miner_tx.vout.size());
  for (const auto& o : t.b.miner_tx.vout)
    EXPECT_TRUE(std::holds_alternative<txout_to_key>(o.target));
  EXPECT_TRUE(env.chain().prevalidate_miner_transaction(t.b, t.height, v));
  std::uint64_t reward = 0;
  bool partial = true;
  EXPECT_TRUE(env.chain().validate_miner_transaction(t.b, 3000 + get_transaction_weight(t.b.miner_tx), total - base,
                                                     reward, generated_at(t.height - 1), partial, v));
  EXPECT_FALSE(partial);
}

TEST_F(chain_template, eleven_miner_outputs_at_version_3)
{
  check_miner_outputs(3, 11);
}

TEST_F(chain_template, one_miner_output_from_version_4)
{
  check_miner_outputs(4, 1);
}

TEST_F(chain_template, twelve_digits_at_version_3_fail_the_first_construction)
{
  start(3);
  const std::uint64_t base = oracle_reward(generated_at(env.db->height() - 1));
  put(1, 3000, 1111111111110000ull - base);
  log_capture logs("blockchain:ERROR");
  EXPECT_FALSE(make().ok);
  EXPECT_EQ(1u, logs.count("blockchain|ERROR|Failed to construct miner tx, first chance")) << logs.text();
}

// ---- the emission counters carried over a branch ----

TEST(alt_branch_counters, one_block_at_a_time_equals_the_python_oracle)
{
  const std::uint64_t cap = 8500000000000000ull;
  // Where every era but the last is paid, the mined total in full eras.
  std::uint64_t full = 0;
  for (int e = 0; e < 31; ++e)
    full += (2000000000ull >> e) * 2125000ull;
  struct start_point
  {
    tvrl_policy::counters c;
    std::vector<std::uint8_t> versions;
  };
  const start_point starts[] = {
    {{0, 0, 0, 0}, {16, 17}},
    {{2000000000ull * 2125000ull - 1, 5, 7, 0}, {17, 17, 17}},
    {{full - 1, 0, 0, 0}, {17, 17, 16, 17}},
    {{full - 3, 0, 0, 0}, {16, 16, 16, 16, 17, 17}},
    {{cap - 1, 0, 0, 0}, {16, 17, 16, 17}},
    {{cap, 20000000000000000ull, 0, 0}, {17, 16}},
    {{cap, 0, 0, ~std::uint64_t(0) - 75000000ull}, {17, 17}},
    {{cap + 1, 0, 0, 0}, {16}},
    {{0, 20000000000000001ull, 0, 0}, {16}},
    {{0, 10, 20000000000000000ull - 9, 0}, {16}},
  };
  std::string commands;
  std::vector<std::string> mine;
  const auto text = [](const tvrl_policy::counters& c) {
    return std::to_string(c.original_mined) + " " + std::to_string(c.staking_issued) + " " +
           std::to_string(c.staking_reserved) + " " + std::to_string(c.safety_issued);
  };
  for (const auto& s : starts)
  {
    tvrl_policy::counters c = s.c;
    for (std::uint8_t v : s.versions)
    {
      commands += "advance " + text(c) + " " + std::to_string(v) + "\n";
      if (!blockchain_detail::advance_counters_over_alt_block(c, v))
      {
        // A template on such a branch is refused: the walk stops here.
        mine.push_back("fail");
        break;
      }
      mine.push_back(text(c));
    }
  }
  EXPECT_EQ(emission_oracle(commands), mine);
}

TEST(alt_branch_counters, the_crossing_block_reaches_the_cap_exactly_and_only_version_17_adds_safety)
{
  const std::uint64_t cap = 8500000000000000ull;
  tvrl_policy::counters c{cap - 1, 0, 0, 0};
  ASSERT_TRUE(blockchain_detail::advance_counters_over_alt_block(c, 17));
  EXPECT_EQ(cap, c.original_mined);
  EXPECT_EQ(0u, c.safety_issued);
  ASSERT_TRUE(blockchain_detail::advance_counters_over_alt_block(c, 16));
  EXPECT_EQ(0u, c.safety_issued);
  ASSERT_TRUE(blockchain_detail::advance_counters_over_alt_block(c, 17));
  ASSERT_TRUE(blockchain_detail::advance_counters_over_alt_block(c, 17));
  EXPECT_EQ(150000000u, c.safety_issued);
  EXPECT_EQ(cap, c.original_mined);
}

// ---- a fork-native chain: the branch's counters decide the reward ----

TEST(chain_template_native, branch_counters_carried_from_the_fork_point_across_the_cap)
{
  store_test::temp_dir dir;
  auto clock = std::make_shared<manual_chain_clock>();
  clock->set_wall_us(1700000000ull * 1000000ull);
  const std::pair<std::uint8_t, std::uint64_t> forks[] = {{1, 0}, {16, 1}, {17, 6}, {0, 0}};
  test_chain::builder builder{clock, 71};
  builder.set_versions([&forks](std::uint64_t height) -> std::pair<std::uint8_t, std::uint8_t> {
    std::uint8_t v = 1;
    for (auto f = forks; f->first != 0; ++f)
      if (height >= f->second)
        v = f->first;
    return {v, v};
  });
  // Every era but the last is paid by block 4: one unit short of the full eras.
  std::uint64_t full_eras = 0;
  for (int e = 0; e < 31; ++e)
    full_eras += (2000000000ull >> e) * 2125000ull;
  const std::uint64_t first_block = 1500000000000000ull;

  auto store = std::make_unique<DeradizeraRADI>(true);
  store->open(dir.path, STORE_OPEN_FAST);
  {
    HardFork building(*store, 1, 0, 31557600, 15778800, 10080, 80);
    std::int64_t t = 0;
    for (auto f = forks; f->first != 0; ++f)
      building.add_fork(f->first, f->second, 0, ++t);
    building.init();
    store->set_hard_fork(&building);
    for (std::uint64_t h = 0; h < 6; ++h)
    {
      clock->advance_us(60 * 1000000ull);
      test_chain::built_block b = h == 0 ? builder.genesis() : builder.next();
      if (h == 4)
        b.coins_generated = first_block + full_eras - 1;
      db_wtxn_guard guard(store.get());
      test_chain::builder::add_to(*store, b);
    }
    store->set_hard_fork(nullptr);
  }
  DeradizeraRADI* db = store.get();
  // A branch on block 4: heights 5 (version 16), 6 and 7 (version 17).
  std::vector<crypto::hash> branch;
  crypto::hash parent = db->get_block_hash_from_height(4);
  for (std::uint64_t h = 5; h <= 7; ++h)
  {
    block a;
    a.major_version = a.minor_version = h < 6 ? 16 : 17;
    a.timestamp = clock->wall_seconds() - 100 + h;
    a.prev_id = parent;
    a.miner_tx = builder.make_miner_tx(h, 1000, 2);
    alt_block_data_t d{};
    d.height = h;
    d.cumulative_weight = 400000;
    d.cumulative_difficulty_low = h + 1;
    d.already_generated_coins = first_block + full_eras;
    parent = get_block_hash(a);
    LockedTXN batch(*db);
    db->add_alt_block(parent, d, block_to_blob(a));
    batch.commit();
    branch.push_back(parent);
  }

  chain_and_pool objs(clock);
  test_options opts;
  opts.hard_forks = forks;
  opts.tvrl_test_mode = 1;  // fork-native handling on a test chain
  ASSERT_TRUE(objs.chain.init(store.release(), FAKECHAIN, true, &opts));
  ASSERT_TRUE(objs.pool.init());
  const account_public_address to = test_chain::test_account::from_seed(33).address();

  // On each branch block: the counters of block 4 carried over the branch up to it.
  // After height 5 the full eras are paid and the last era's remainder is the reward;
  // the block at height 6 reaches the cap exactly, after which only the safety reward is left.
  const std::uint64_t expected[] = {oracle_reward(first_block + full_eras), 75000000, 75000000};
  ASSERT_EQ(27625000u, expected[0]);
  for (std::size_t i = 0; i < branch.size(); ++i)
  {
    SCOPED_TRACE(i);
    block b;
    difficulty_type diff = 0;
    std::uint64_t height = 0, reward = 0, seed_height = 0;
    crypto::hash seed{};
    log_capture logs("blockchain:ERROR,txpool:ERROR,cn:ERROR");
    ASSERT_TRUE(objs.chain.create_block_template(b, &branch[i], to, diff, height, reward, blobdata(), seed_height,
                                                 seed))
      << logs.text();
    EXPECT_EQ(6 + i, height);
    EXPECT_EQ(17, b.major_version);
    EXPECT_EQ(expected[i], reward);
    EXPECT_EQ(reward, paid(b.miner_tx));
  }
  objs.pool.deinit();
  objs.chain.deinit();
}

} // namespace
