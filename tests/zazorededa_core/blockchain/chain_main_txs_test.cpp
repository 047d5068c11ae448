// A block's transactions on the main-chain path: taken from the pool or from the block's
// supplement, given back to the pool on every refusal, and the coins the stored block
// records, with signed type-6 spends over a chain mined from the network's genesis.
#include <gtest/gtest.h>

#include "chain_main_support.h"
#include "zazorededa_basic/money.h"

#include <algorithm>

using namespace zazorededa;
using namespace main_chain_test;

namespace {

class chain_main_txs : public ::testing::Test
{
protected:
  // Each test opens its own mdb_copy of the mature chain the fixture step mined.
  main_env env;
  void SetUp() override
  {
    ASSERT_TRUE(open_copy_of_mature_chain(env));
    ASSERT_EQ(MATURE_BLOCKS + 1, env.db->height());
  }
  relay_method method_of(const crypto::hash& id)
  {
    txpool_tx_meta_t meta;
    if (!env.chain().get_txpool_tx_meta(id, meta))
      return relay_method::not_relayed;
    return meta.get_relay_method();
  }
};

crypto::hash unknown_id()
{
  crypto::hash h;
  std::memset(h.data, 0x5c, sizeof(h.data));
  return h;
}

TEST_F(chain_main_txs, pool_transactions_enter_the_block_and_leave_the_pool)
{
  const auto a = env.spend();
  const auto b = env.spend(200000000);
  ASSERT_TRUE(env.admit(a));
  ASSERT_TRUE(env.admit(b));
  ASSERT_EQ(2u, env.pool().get_transactions_count(true));

  std::vector<txpool_event> events;
  env.chain().set_txpool_notify([&](std::vector<txpool_event> e) { events = std::move(e); });
  const std::uint64_t before = env.db->get_block_already_generated_coins(env.db->height() - 1);
  log_capture logs("blockchain:INFO");
  block_plan plan;
  plan.txs = {a, b};
  const auto& mined = env.mine(plan);

  EXPECT_EQ(0u, env.pool().get_transactions_count(true));
  EXPECT_TRUE(env.db->tx_exists(a.hash));
  EXPECT_TRUE(env.db->tx_exists(b.hash));
  EXPECT_TRUE(events.empty()) << "pool transactions make no pool events";
  EXPECT_EQ(0u, env.chain().get_txpool_tx_count(true));
  EXPECT_NE(std::string::npos, env.dump("txpool_meta").find("HEADER=END\nDATA=END")) << env.dump("txpool_meta");

  // The coinbase paid reward + fees; the store counts the reward alone as generated.
  std::uint64_t paid = 0;
  for (const auto& o : mined.blk.miner_tx.vout)
    paid += o.amount;
  const std::uint64_t after = env.db->get_block_already_generated_coins(mined.height);
  EXPECT_EQ(paid - a.fee - b.fee, after - before);
  EXPECT_TRUE(logs.has("block reward: " + print_money(paid) + "(" + print_money(after - before) + " + " +
                       print_money(a.fee + b.fee) + ")"))
    << logs.text();
  const std::string check = env.schema_check();
  EXPECT_NE(std::string::npos, check.find("schema ok")) << check;
  EXPECT_NE(std::string::npos, check.find("records ok")) << check;
}

TEST_F(chain_main_txs, a_missing_transaction_after_two_taken_sends_both_back_in_block)
{
  const auto a = env.spend();
  const auto b = env.spend(200000000);
  ASSERT_TRUE(env.admit(a));
  ASSERT_TRUE(env.admit(b));
  EXPECT_EQ(relay_method::broadcast, method_of(a.hash));
  const std::string blocks_before = env.dump("blocks");
  const std::uint64_t height = env.db->height();

  block_plan plan;
  plan.txs = {a, b};
  plan.extra_ids = {unknown_id()};
  log_capture logs("verify:ERROR,blockchain:DEBUG");
  block_verification_context bvc{};
  EXPECT_FALSE(env.offer(env.make_block(plan), bvc));
  EXPECT_TRUE(bvc.m_verification_failed);
  EXPECT_TRUE(bvc.m_txs_missing);
  EXPECT_FALSE(bvc.m_added_to_main);
  // No supplement came with the block: fewer supplied than listed, a debug line only.
  EXPECT_TRUE(logs.has("blockchain|DEBUG|Block with id: <")) << logs.text();
  EXPECT_TRUE(logs.has("has at least one unknown transaction with id: <5c5c"));
  EXPECT_FALSE(logs.has("verify|ERROR"));

  EXPECT_EQ(height, env.db->height());
  EXPECT_EQ(blocks_before, env.dump("blocks"));
  EXPECT_EQ(2u, env.pool().get_transactions_count(true));
  EXPECT_EQ(relay_method::in_block, method_of(a.hash));
  EXPECT_EQ(relay_method::in_block, method_of(b.hash));

  // Both are still good for the next block.
  block_plan good;
  good.txs = {a, b};
  env.mine(good);
  EXPECT_EQ(0u, env.pool().get_transactions_count(true));
}

TEST_F(chain_main_txs, a_supplied_transaction_is_used_and_reported)
{
  const auto a = env.spend();
  pool_supplement supplement;
  supplement.txs_by_id[a.hash] = {a.tx, a.blob};
  std::vector<txpool_event> events;
  env.chain().set_txpool_notify([&](std::vector<txpool_event> e) { events = std::move(e); });
  block_plan plan;
  plan.txs = {a};
  block_verification_context bvc{};
  ASSERT_TRUE(env.offer(env.make_block(plan), bvc, &supplement));
  EXPECT_TRUE(supplement.txs_by_id.empty());
  ASSERT_EQ(1u, events.size());
  EXPECT_EQ(a.hash, events[0].hash);
  EXPECT_EQ(a.blob.size(), events[0].blob_size);
  EXPECT_TRUE(events[0].just_broadcast);
  EXPECT_TRUE(env.db->tx_exists(a.hash));
}

TEST_F(chain_main_txs, an_unknown_transaction_with_a_full_supplement_is_an_error)
{
  // The supplement still holds as many entries as the block lists when the unknown id
  // comes up: the missing transaction is an error, not a debug line.
  const auto a = env.spend();
  const auto spare1 = env.spend(300000000);
  const auto spare2 = env.spend(400000000);
  pool_supplement supplement;
  for (const auto* s : {&a, &spare1, &spare2})
    supplement.txs_by_id[s->hash] = {s->tx, s->blob};
  block_plan plan;
  plan.extra_ids = {unknown_id()};
  plan.txs = {a};
  log_capture logs("verify:ERROR,blockchain:DEBUG");
  block_verification_context bvc{};
  EXPECT_FALSE(env.offer(env.make_block(plan), bvc, &supplement));
  EXPECT_TRUE(bvc.m_txs_missing);
  EXPECT_TRUE(logs.has("verify|ERROR|Block with id: <")) << logs.text();
}

TEST_F(chain_main_txs, a_transaction_already_stored_is_refused_and_the_pool_gets_its_own_back)
{
  const auto a = env.spend();
  block_plan first;
  first.txs = {a};
  pool_supplement supplement;
  supplement.txs_by_id[a.hash] = {a.tx, a.blob};
  block_verification_context ok{};
  ASSERT_TRUE(env.offer(env.make_block(first), ok, &supplement));

  const auto b = env.spend(200000000);
  ASSERT_TRUE(env.admit(b));
  block_plan again;
  again.txs = {b, a};
  log_capture logs("blockchain:ERROR");
  block_verification_context bvc{};
  EXPECT_FALSE(env.offer(env.make_block(again), bvc));
  EXPECT_TRUE(bvc.m_verification_failed);
  EXPECT_TRUE(logs.has("attempting to add transaction already in blockchain with id: <" +
                       orvik::to_hex::string(orvik::as_byte_span(a.hash)) + ">"))
    << logs.text();
  EXPECT_EQ(relay_method::in_block, method_of(b.hash));
}

TEST_F(chain_main_txs, a_context_that_already_failed_puts_the_taken_transactions_back)
{
  const auto a = env.spend();
  ASSERT_TRUE(env.admit(a));
  block_plan plan;
  plan.txs = {a};
  const block b = env.make_block(plan);
  const std::uint64_t height = env.db->height();
  log_capture logs("blockchain:ERROR");
  block_verification_context bvc{};
  bvc.m_verification_failed = true;
  env.db->batch_start(0, 0);
  {
    std::lock_guard<tx_memory_pool> pool_lock(env.pool());
    EXPECT_FALSE(env.chain().handle_block_to_main_chain(b, get_block_hash(b), bvc, *std::make_unique<pool_supplement>()));
  }
  env.db->batch_stop();
  EXPECT_TRUE(logs.has("Blocks that failed verification should not reach here"));
  EXPECT_EQ(height, env.db->height());
  EXPECT_EQ(1u, env.pool().get_transactions_count(true)) << "the taken transaction is back";
  EXPECT_EQ(relay_method::in_block, method_of(a.hash));
}

TEST_F(chain_main_txs, wrong_inputs_mark_the_block_invalid_and_return_the_others)
{
  const auto a = env.spend();
  ASSERT_TRUE(env.admit(a));
  // A spend of an output the chain already saw spent fails the input check.
  const auto first = env.spend(200000000);
  block_plan p1;
  p1.txs = {first};
  pool_supplement s1;
  s1.txs_by_id[first.hash] = {first.tx, first.blob};
  block_verification_context ok{};
  ASSERT_TRUE(env.offer(env.make_block(p1), ok, &s1));

  // The same input spent again under another id.
  env.txs.release_reservations();
  auto spent = first.spent;
  std::vector<const test_chain::owned_output*> inputs;
  for (const auto& o : env.txs.owned())
    if (o.key_image == spent[0].key_image)
      inputs.push_back(&o);
  ASSERT_EQ(1u, inputs.size());
  const std::uint64_t fee = 4000 * env.chain().get_dynamic_base_fee_estimate(0);
  const test_chain::signed_transaction twin = env.txs.build_rct(inputs, {{env.txs.account(env.other).address(), 5000000}}, fee);
  pool_supplement s2;
  s2.txs_by_id[twin.hash] = {twin.tx, twin.blob};
  block_plan p2;
  p2.txs = {a, twin};
  const block bad = env.make_block(p2);
  log_capture logs("verify:ERROR");
  block_verification_context bvc{};
  EXPECT_FALSE(env.offer(bad, bvc, &s2));
  EXPECT_TRUE(bvc.m_verification_failed);
  EXPECT_TRUE(logs.has("with wrong inputs.")) << logs.text();
  EXPECT_TRUE(logs.has("added as invalid because of wrong inputs in transactions"));
  EXPECT_EQ(1u, blockchain_test_access::invalid(env.chain()).count(get_block_hash(bad)));
  EXPECT_EQ(relay_method::in_block, method_of(a.hash));
}

TEST_F(chain_main_txs, in_pool_and_supplied_the_pool_copy_is_taken_and_the_supplement_entry_stays)
{
  const auto a = env.spend();
  ASSERT_TRUE(env.admit(a));
  pool_supplement supplement;
  supplement.txs_by_id[a.hash] = {a.tx, a.blob};
  std::vector<txpool_event> events;
  env.chain().set_txpool_notify([&](std::vector<txpool_event> e) { events = std::move(e); });
  block_plan plan;
  plan.txs = {a};
  block_verification_context bvc{};
  ASSERT_TRUE(env.offer(env.make_block(plan), bvc, &supplement));
  EXPECT_EQ(1u, supplement.txs_by_id.count(a.hash));
  EXPECT_TRUE(events.empty());
  EXPECT_EQ(0u, env.pool().get_transactions_count(true));
}

TEST_F(chain_main_txs, while_a_branch_switch_runs_a_pool_only_transaction_is_missing)
{
  const auto a = env.spend();
  ASSERT_TRUE(env.admit(a));
  block_plan plan;
  plan.txs = {a};
  const block b = env.make_block(plan);
  blockchain_test_access::switching(env.chain()) = true;
  block_verification_context bvc{};
  EXPECT_FALSE(env.offer(b, bvc));
  blockchain_test_access::switching(env.chain()) = false;
  EXPECT_TRUE(bvc.m_txs_missing);
  EXPECT_EQ(relay_method::broadcast, method_of(a.hash)) << "the pool copy was never taken";
}

TEST_F(chain_main_txs, an_empty_block_weighs_its_miner_transaction)
{
  env.chain().set_show_time_stats(true);
  log_capture logs("blockchain:INFO");
  const auto& b = env.mine();
  EXPECT_EQ(get_transaction_weight(b.blk.miner_tx), env.db->get_block_weight(b.height));
  // Eleven timer values after the processing time.
  const auto lines = logs.lines();
  std::string stats;
  for (const auto& l : lines)
    if (l.find("blockchain|INFO|Height: ") == 0)
      stats = l;
  ASSERT_FALSE(stats.empty()) << logs.text();
  const auto open = stats.find(" (");
  const auto close = stats.find(")ms");
  ASSERT_NE(std::string::npos, open);
  ASSERT_NE(std::string::npos, close);
  const std::string timers = stats.substr(open + 2, close - open - 2);
  EXPECT_EQ(10, std::count(timers.begin(), timers.end(), '/')) << stats;
  EXPECT_NE(std::string::npos, stats.find("Height: " + std::to_string(b.height + 1) + " coinbase weight: "));
}

TEST_F(chain_main_txs, a_store_failure_ends_the_batch_and_returns_the_taken_transactions)
{
  // Two spends of one output, neither in the chain yet: each passes the input check
  // against the chain, and the store refuses the block's second key image.
  const auto a = env.spend();
  ASSERT_TRUE(env.admit(a));
  env.txs.release_reservations();
  std::vector<const test_chain::owned_output*> inputs;
  for (const auto& o : env.txs.owned())
    if (o.key_image == a.spent[0].key_image)
      inputs.push_back(&o);
  ASSERT_EQ(1u, inputs.size());
  const std::uint64_t fee = 4000 * env.chain().get_dynamic_base_fee_estimate(0);
  const auto twin = env.txs.build_rct(inputs, {{env.txs.account(env.other).address(), 7000000}}, fee);
  pool_supplement supplement;
  supplement.txs_by_id[twin.hash] = {twin.tx, twin.blob};
  block_plan plan;
  plan.txs = {a, twin};
  const block b = env.make_block(plan);
  const std::string blocks_before = env.dump("blocks");
  const std::uint64_t height = env.db->height();

  log_capture logs("blockchain:ERROR");
  block_verification_context bvc{};
  env.db->batch_start(0, 0);
  EXPECT_FALSE(env.chain().add_new_block(b, bvc, supplement));
  EXPECT_FALSE(blockchain_test_access::batch_ok(env.chain()));
  env.db->batch_abort();
  blockchain_test_access::batch_ok(env.chain()) = true;
  EXPECT_TRUE(bvc.m_verification_failed);
  EXPECT_TRUE(logs.has("Error adding block with hash: <" + orvik::to_hex::string(orvik::as_byte_span(get_block_hash(b))) +
                       "> to blockchain, what = "))
    << logs.text();
  EXPECT_EQ(height, env.db->height());
  EXPECT_EQ(blocks_before, env.dump("blocks"));
  // The pool holds a again once the aborted batch is gone.
  EXPECT_TRUE(env.pool().have_tx(a.hash, relay_category::all)) << logs.text();
}

} // namespace
