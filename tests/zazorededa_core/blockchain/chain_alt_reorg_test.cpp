// Reorganisations onto real alternative chains made heavier by mining on a named parent
// (difficulty 1: every block adds 1 to the cumulative difficulty): the switch and its
// notices, checkpointed branches, a refused branch block and the rollback, a failed
// weight-limit update, and a switch there and back judged by mdb_dump.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <mutex>
#include <thread>

#include "chain_alt_fixture.h"
#include "common/notify.h"
#include "zazorededa_basic/tx_checks.h"

using namespace alt_test;

namespace {

// A block through add_new_block inside a store batch, as the node's batches run it; the
// batch is committed whatever the answer (a test's own choice: what stays is what the
// manager wrote).
block_verification_context submit(alt_env& env, const test_chain::built_block& b, bool* result = nullptr)
{
  block_verification_context bvc{};
  const bool began = env.db->batch_start(0, 0);
  bool r = false;
  try
  {
    r = env.chain().add_new_block(b.blk, bvc);
  }
  catch (...)
  {
    if (began)
      env.db->batch_stop();
    throw;
  }
  if (began)
    env.db->batch_stop();
  if (result)
    *result = r;
  return bvc;
}

std::vector<test_chain::built_block> mine(alt_env& env, std::size_t n, const test_chain::block_contents& c = {})
{
  std::vector<test_chain::built_block> out;
  for (std::size_t i = 0; i < n; ++i)
    out.push_back(env.make(c));
  return out;
}

void submit_all(alt_env& env, const std::vector<test_chain::built_block>& blocks)
{
  for (const auto& b : blocks)
  {
    bool r = false;
    const block_verification_context bvc = submit(env, b, &r);
    if (!r || bvc.m_verification_failed)
      throw std::runtime_error("block at height " + std::to_string(b.height) + " refused: " + flags_of(bvc));
  }
}

// The reorg-notify program: appends its arguments to a file.
struct notify_script
{
  store_test::temp_dir dir;
  std::string out = dir.path + "/notified";
  std::shared_ptr<tools::Notify> notify;
  notify_script()
  {
    const std::string script = dir.path + "/reorg-notify";
    std::ofstream(script) << "#!/bin/sh\necho \"$*\" >> " << out << "\n";
    ::chmod(script.c_str(), 0755);
    notify = std::make_shared<tools::Notify>((script + " %s %h %n %d").c_str());
  }
  // The program runs on its own: wait for its line.
  std::string lines(std::size_t expected = 1) const
  {
    for (int i = 0; i < 200; ++i)
    {
      std::ifstream in(out);
      std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      if (std::size_t(std::count(all.begin(), all.end(), '\n')) >= expected)
        return all;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return "";
  }
};

const std::set<std::string> outside_the_chain = {"alt_blocks", "txpool_meta", "txpool_blob"};

} // namespace

TEST(chain_alt_reorg, one_unit_heavier_switches_with_one_notice_and_one_call_per_block)
{
  alt_env env;
  env.open();
  const auto a = mine(env, 4); // heights 1..4, cumulative difficulty 5
  submit_all(env, a);
  notify_script script;
  env.chain().set_reorg_notify(script.notify);
  std::vector<std::pair<std::uint64_t, crypto::hash>> notified;
  env.chain().add_block_notify([&notified](std::uint64_t height, orvik::span<const block> blocks) {
    for (const block& b : blocks)
      notified.emplace_back(height, get_block_hash(b));
  });
  std::size_t miner_calls = 0;
  env.chain().add_miner_notify([&miner_calls](std::uint8_t, std::uint64_t, const crypto::hash&, const crypto::hash&,
                                              difficulty_type, std::uint64_t, std::uint64_t,
                                              const std::vector<tx_block_template_backlog_entry>&) { ++miner_calls; });

  env.builder.branch_at(2);
  const auto b = mine(env, 3); // heights 3..5
  log_capture logs("global:INFO,blockchain:INFO");
  submit_all(env, {b[0], b[1]}); // 4, then 5: equal, stored
  EXPECT_EQ(a.back().hash, env.chain().get_tail_id());
  EXPECT_EQ(2u, env.db->get_alt_block_count());
  EXPECT_TRUE(notified.empty());
  miner_calls = 0;

  bool r = false;
  const block_verification_context bvc = submit(env, b[2], &r);
  EXPECT_TRUE(r);
  EXPECT_EQ("added", flags_of(bvc));
  EXPECT_EQ(b[2].hash, env.chain().get_tail_id());
  EXPECT_EQ(6u, env.db->height());
  EXPECT_TRUE(logged(logs, "global|INFO|",
                     "###### REORGANIZE on height: 3 of 4 with cum_difficulty 5\n alternative blockchain size: 3 "
                     "with cum_difficulty 6"))
    << logs.text();
  EXPECT_TRUE(logs.has("global|INFO|REORGANIZE SUCCESS! on height: 3, new blockchain size: 6"));

  // The old blocks are alternatives now; the new main-chain blocks are not.
  int where = -1;
  for (std::size_t i = 2; i < a.size(); ++i)
  {
    ASSERT_TRUE(env.chain().have_block(a[i].hash, &where));
    EXPECT_EQ(Blockchain::BLOCK_LOCATION_ALT_BLOCKS, where);
  }
  for (const auto& x : b)
  {
    ASSERT_TRUE(env.chain().have_block(x.hash, &where));
    EXPECT_EQ(Blockchain::BLOCK_LOCATION_MAIN_CHAIN, where);
  }
  EXPECT_EQ(2u, env.db->get_alt_block_count());

  EXPECT_EQ("3 6 3 2\n", script.lines());
  // The switch reports its branch once: one call per block, heights up from the split
  // height (the main-chain handler stays quiet while the switch stores them), and one
  // miner notice for the new tip.
  const std::vector<std::pair<std::uint64_t, crypto::hash>> expected = {
    {3, b[0].hash}, {4, b[1].hash}, {5, b[2].hash}};
  EXPECT_EQ(expected, notified);
  EXPECT_EQ(1u, miner_calls);
}

TEST(chain_alt_reorg, a_branch_on_the_tip_pops_nothing_and_notifies_0_discarded)
{
  // A block on the tip handed to the alternative-block handler itself (add_new_block
  // takes it to the main chain instead): a branch of one block that pops nothing.
  alt_env env;
  env.open();
  submit_all(env, mine(env, 3)); // heights 1..3
  const test_chain::built_block next = env.make();
  notify_script script;
  env.chain().set_reorg_notify(script.notify);
  block_verification_context bvc{};
  pool_supplement none;
  env.pool().lock();
  ASSERT_TRUE(env.db->batch_start(0, 0));
  const bool r = env.chain().handle_alternative_block(next.blk, next.hash, bvc, none);
  env.db->batch_stop();
  env.pool().unlock();
  EXPECT_TRUE(r);
  EXPECT_EQ("added", flags_of(bvc));
  EXPECT_EQ(next.hash, env.chain().get_tail_id());
  EXPECT_EQ(0u, env.db->get_alt_block_count());
  EXPECT_EQ("4 5 1 0\n", script.lines());
}

TEST(chain_alt_reorg, a_checkpointed_branch_switches_and_drops_the_old_blocks)
{
  alt_env env;
  env.open();
  env.builder.set_block_difficulty(10); // the main chain outweighs the branch
  env.add_direct(5);                    // chain height 6, cumulative 51
  env.builder.set_block_difficulty(1);
  const std::vector<test_chain::built_block> old_main = env.builder.chain();
  env.builder.branch_at(2);
  const auto b = mine(env, 5); // heights 3..7
  checkpoints points;
  ASSERT_TRUE(points.add_checkpoint(7, hex_of(b.back().hash)));
  env.chain().set_checkpoints(std::move(points));

  submit_all(env, {b[0], b[1], b[2], b[3]});
  EXPECT_EQ(4u, env.db->get_alt_block_count());
  log_capture logs("global:INFO");
  bool r = false;
  EXPECT_EQ("added", flags_of(submit(env, b[4], &r)));
  EXPECT_TRUE(r);
  EXPECT_TRUE(logs.has("global|INFO|###### REORGANIZE on height: 3 of 5, checkpoint is found in alternative chain on "
                       "height 7"))
    << logs.text();
  EXPECT_EQ(8u, env.db->height());
  EXPECT_EQ(b.back().hash, env.chain().get_tail_id());
  EXPECT_EQ(0u, env.db->get_alt_block_count());
  for (std::size_t h = 3; h <= 5; ++h)
    EXPECT_FALSE(env.chain().have_block(old_main[h].hash));
}

TEST(chain_alt_reorg, a_refused_third_of_five_keeps_two_drops_three_and_restores_the_old_chain)
{
  alt_env env;
  env.open();
  const auto a = mine(env, 5); // heights 1..5, cumulative 6
  submit_all(env, a);
  const std::string before = env.dump(outside_the_chain);

  env.builder.branch_at(1);
  std::vector<test_chain::built_block> b = mine(env, 2);  // heights 2, 3
  test_chain::block_contents unknown_tx;
  unknown_tx.v2_txs = 1; // a transaction no pool and no store holds
  b.push_back(env.make(unknown_tx));                      // height 4
  for (const auto& x : mine(env, 2))                      // heights 5, 6
    b.push_back(x);
  submit_all(env, {b[0], b[1], b[2], b[3]}); // up to cumulative 6: stored
  ASSERT_EQ(4u, env.db->get_alt_block_count());

  // A switch that fails tells nobody of the blocks it stored and took back, nor of the
  // old ones it put back.
  std::size_t notices = 0;
  env.chain().add_block_notify([&notices](std::uint64_t, orvik::span<const block>) { ++notices; });
  std::size_t miner_calls = 0;
  env.chain().add_miner_notify([&miner_calls](std::uint8_t, std::uint64_t, const crypto::hash&, const crypto::hash&,
                                              difficulty_type, std::uint64_t, std::uint64_t,
                                              const std::vector<tx_block_template_backlog_entry>&) { ++miner_calls; });
  log_capture logs("blockchain:INFO");
  bool r = true;
  const block_verification_context bvc = submit(env, b[4], &r);
  EXPECT_FALSE(r);
  EXPECT_EQ("failed", flags_of(bvc));
  EXPECT_EQ(0u, notices);
  EXPECT_EQ(0u, miner_calls);
  EXPECT_TRUE(logs.has("blockchain|ERROR|Failed to switch to alternative blockchain")) << logs.text();
  EXPECT_TRUE(logs.has("blockchain|INFO|Rollback to height 2 was successful."));
  EXPECT_TRUE(logs.has("blockchain|INFO|Restoration to previous blockchain successful as well."));

  EXPECT_EQ(a.back().hash, env.chain().get_tail_id());
  int where = -1;
  for (std::size_t i = 0; i < 2; ++i)
  {
    ASSERT_TRUE(env.chain().have_block(b[i].hash, &where));
    EXPECT_EQ(Blockchain::BLOCK_LOCATION_ALT_BLOCKS, where);
  }
  for (std::size_t i = 2; i < 5; ++i)
  {
    alt_block_data_t d{};
    EXPECT_FALSE(env.db->get_alt_block(b[i].hash, &d, nullptr)) << i;
  }
  EXPECT_EQ(2u, env.db->get_alt_block_count());
  EXPECT_EQ(before, env.dump(outside_the_chain));
}

TEST(chain_alt_reorg, a_switch_there_and_back_leaves_every_chain_table_as_a_straight_chain)
{
  // The final chain: the main branch, extended until it outweighs the other again.
  alt_env env;
  env.open();
  const auto a = mine(env, 4);       // heights 1..4
  const auto a_more = mine(env, 3);  // heights 5..7, kept for later
  env.builder.branch_at(2);
  const auto b = mine(env, 4);       // heights 3..6

  submit_all(env, a);
  submit_all(env, b); // outweighs at height 5 and switches
  ASSERT_EQ(b.back().hash, env.chain().get_tail_id());
  submit_all(env, a_more); // the old branch grows back on its stored blocks and switches back
  ASSERT_EQ(a_more.back().hash, env.chain().get_tail_id());
  ASSERT_EQ(8u, env.db->height());
  env.close();

  alt_env straight;
  straight.open();
  submit_all(straight, a);
  submit_all(straight, a_more);
  straight.close();
  EXPECT_EQ(straight.dump(outside_the_chain), env.dump(outside_the_chain));
  EXPECT_NE(straight.table("alt_blocks"), env.table("alt_blocks"));
}

TEST(chain_alt_reorg, a_failed_limit_update_keeps_the_popped_blocks_as_alternatives)
{
  alt_env env;
  env.open();
  const auto a = mine(env, 4);
  submit_all(env, a);
  std::vector<difficulty_type> cumulative;
  for (std::uint64_t h = 0; h < 5; ++h)
    cumulative.push_back(env.db->get_block_cumulative_difficulty(h));
  env.builder.branch_at(2);
  const auto b = mine(env, 3);
  submit_all(env, {b[0], b[1]});

  env.db->before_call = [](const std::string& name) {
    if (name == "add_max_block_size")
      throw std::runtime_error("limit refused by the test");
  };
  bool r = true;
  try
  {
    submit(env, b[2], &r);
  }
  catch (const std::exception&)
  {
    r = false;
  }
  env.db->before_call = nullptr;
  EXPECT_FALSE(r);
  // Blocks 3 and 4 left the main chain: they are kept with their main-chain records.
  for (std::size_t h = 3; h <= 4; ++h)
  {
    const crypto::hash& id = a[h - 1].hash;
    ASSERT_FALSE(env.db->block_exists(id, nullptr));
    alt_block_data_t d{};
    ASSERT_TRUE(env.db->get_alt_block(id, &d, nullptr)) << "block at height " << h << " was lost";
    EXPECT_EQ(h, d.height);
    EXPECT_EQ(std::uint64_t(cumulative[h]), d.cumulative_difficulty_low);
  }
}

TEST(chain_alt_reorg, an_old_block_the_rollback_cannot_re_add_is_kept_as_an_alternative)
{
  alt_env env;
  env.open();
  const auto a = mine(env, 5); // heights 1..5
  submit_all(env, a);
  std::vector<difficulty_type> cumulative;
  std::vector<std::uint64_t> coins;
  for (std::uint64_t h = 0; h < 6; ++h)
  {
    cumulative.push_back(env.db->get_block_cumulative_difficulty(h));
    coins.push_back(env.db->get_block_already_generated_coins(h));
  }
  env.builder.branch_at(1);
  std::vector<test_chain::built_block> b = mine(env, 2);
  test_chain::block_contents unknown_tx;
  unknown_tx.v2_txs = 1;
  b.push_back(env.make(unknown_tx));
  for (const auto& x : mine(env, 2))
    b.push_back(x);
  submit_all(env, {b[0], b[1], b[2], b[3]});

  // The branch's first two blocks are stored, the third is refused, and the first old
  // block the rollback re-adds fails in the store.
  int adds = 0;
  env.db->before_call = [&adds](const std::string& name) {
    if (name == "add_block" && ++adds == 3)
      throw std::runtime_error("store refused by the test");
  };
  log_capture logs("blockchain:ERROR");
  bool r = true;
  submit(env, b[4], &r);
  env.db->before_call = nullptr;
  EXPECT_FALSE(r);
  EXPECT_TRUE(logs.has("PANIC! failed to add (again) block while chain switching during the rollback!"))
    << logs.text();
  EXPECT_EQ(2u, env.db->height());
  for (std::size_t h = 2; h <= 5; ++h)
  {
    alt_block_data_t d{};
    ASSERT_TRUE(env.db->get_alt_block(a[h - 1].hash, &d, nullptr)) << "block at height " << h << " was lost";
    EXPECT_EQ(h, d.height);
    EXPECT_EQ(std::uint64_t(cumulative[h]), d.cumulative_difficulty_low);
    EXPECT_EQ(coins[h], d.already_generated_coins);
  }
}

namespace {

// A signed version-1 transaction spending one of the miner's matured outputs.
test_chain::signed_transaction spend_one(alt_env& env)
{
  auto& txs = env.builder.txs();
  test_chain::spend_options opts;
  opts.ring_size = 5;
  opts.hf_version = 3;
  for (auto* o : txs.spendable(env.miner, env.builder.chain().size(), test_chain::tx_builder::kind::clear))
    if (o->stored_amount == 2000000000u)
      return txs.build_v1({o}, {{txs.account(env.other).address(), 1234567}}, 100000000, opts);
  throw std::runtime_error("no output to spend");
}

void to_pool(alt_env& env, const test_chain::signed_transaction& s)
{
  tx_verification_context tvc{};
  transaction tx = s.tx;
  if (!env.pool().add_tx(tx, tvc, relay_method::broadcast, false, 3, 0))
    throw std::runtime_error("the pool refused the transaction");
}

} // namespace

TEST(chain_alt_reorg, a_supplied_transaction_enters_the_pool_and_weighs_in_the_record)
{
  alt_env env;
  env.open();
  env.add_direct(80);
  const test_chain::signed_transaction s = spend_one(env);
  env.builder.branch_at(79);
  test_chain::block_contents with_tx;
  with_tx.real_txs.push_back(s);
  const test_chain::built_block c = env.make(with_tx); // height 80: as heavy as the main chain
  std::vector<txpool_event> events;
  env.chain().set_txpool_notify([&events](std::vector<txpool_event> e) {
    events.insert(events.end(), e.begin(), e.end());
  });

  pool_supplement supplement;
  supplement.txs_by_id[s.hash] = {s.tx, s.blob};
  block_verification_context bvc{};
  env.pool().lock();
  ASSERT_TRUE(env.db->batch_start(0, 0));
  const bool r = env.chain().handle_alternative_block(c.blk, c.hash, bvc, supplement);
  env.db->batch_stop();
  env.pool().unlock();
  ASSERT_TRUE(r) << flags_of(bvc);
  EXPECT_EQ("", flags_of(bvc));
  EXPECT_TRUE(supplement.txs_by_id.empty());
  EXPECT_EQ(0, supplement.verified_hf_version);
  EXPECT_TRUE(env.pool().have_tx(s.hash, relay_category::all));
  ASSERT_EQ(1u, events.size());
  EXPECT_EQ(s.hash, events[0].hash);
  EXPECT_EQ(s.blob.size(), events[0].blob_size);
  EXPECT_TRUE(events[0].just_broadcast);

  tx_memory_pool::tx_details details;
  ASSERT_TRUE(env.pool().get_transaction_info(s.hash, details, true, false));
  alt_block_data_t d{};
  ASSERT_TRUE(env.db->get_alt_block(c.hash, &d, nullptr));
  EXPECT_EQ(get_transaction_weight(c.blk.miner_tx) + details.weight, d.cumulative_weight);
}

TEST(chain_alt_reorg, a_transaction_goes_back_to_the_pool_and_out_again_across_a_switch_there_and_back)
{
  alt_env env;
  env.open();
  env.add_direct(80); // heights 1..80, matured outputs
  const test_chain::signed_transaction s = spend_one(env);
  test_chain::block_contents with_tx;
  with_tx.real_txs.push_back(s);
  std::vector<test_chain::built_block> a{env.make(with_tx)}; // height 81 carries the spend
  for (const auto& x : mine(env, 3))
    a.push_back(x);                                          // 82..84
  const auto a_more = mine(env, 3);                          // 85..87
  env.builder.branch_at(80);
  const auto b = mine(env, 5);                               // 81..85

  to_pool(env, s);
  submit_all(env, a);
  EXPECT_FALSE(env.pool().have_tx(s.hash, relay_category::all));
  submit_all(env, b); // outweighs at 85
  ASSERT_EQ(b.back().hash, env.chain().get_tail_id());
  EXPECT_FALSE(env.db->tx_exists(s.hash));
  EXPECT_TRUE(env.pool().have_tx(s.hash, relay_category::all));
  submit_all(env, a_more); // back at 86
  ASSERT_EQ(a_more.back().hash, env.chain().get_tail_id());
  EXPECT_TRUE(env.db->tx_exists(s.hash));
  EXPECT_FALSE(env.pool().have_tx(s.hash, relay_category::all));
  env.close();

  alt_env straight;
  straight.open();
  straight.add_direct(80);
  to_pool(straight, s);
  submit_all(straight, a);
  submit_all(straight, a_more);
  straight.close();
  EXPECT_EQ(straight.dump(outside_the_chain), env.dump(outside_the_chain));
}

TEST(chain_alt_reorg, fork_native_branches_are_switched_only_inside_a_native_batch)
{
  // The custom staking fixtures' mode: every height takes the fork-native road, whose
  // switch runs only inside an incoming batch of the node (the caller's batch here is not).
  alt_env env;
  env.open(1, 1);
  const test_chain::built_block next = env.make();
  log_capture logs("blockchain:ERROR");
  block_verification_context bvc{};
  pool_supplement none;
  env.pool().lock();
  ASSERT_TRUE(env.chain().get_db().batch_start(0, 0));
  EXPECT_FALSE(env.chain().handle_alternative_block(next.blk, next.hash, bvc, none));
  env.chain().get_db().batch_stop();
  env.pool().unlock();
  EXPECT_TRUE(bvc.m_verification_failed || bvc.m_txs_missing) << flags_of(bvc);
  EXPECT_FALSE(bvc.m_added_to_main);
  EXPECT_EQ(1u, env.chain().get_db().height());

  std::list<Blockchain::block_extended_info> branch(1);
  branch.front().blk = next.blk;
  branch.front().height = 1;
  {
    std::lock_guard<tx_memory_pool> pool_lock(env.pool());
    EXPECT_FALSE(env.chain().switch_to_alternative_blockchain(branch, false));
  }
  EXPECT_EQ(1u, env.chain().get_db().height());
}
