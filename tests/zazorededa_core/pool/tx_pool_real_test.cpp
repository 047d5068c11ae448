// Admission of real signed transactions over a chain of real coinbases: the chain's
// input check runs in full, its RingCT cache answers a second check, tampered copies are
// refused, and version-1 ring signatures run on the compute pool at the process's
// concurrency limit (TAVREL_TEST_CONCURRENCY, run at 1 and 4 by the suite's entries).
#include <gtest/gtest.h>

#include <cstdlib>

#include "common/system.h"
#include "common/threadpool.h"
#include "log_capture.h"
#include "test_tx_builder.h"
#include "tx_pool_fixture.h"
#include "zazorededa_basic/tx_checks.h"

using namespace zazorededa;
using namespace pool_test;

namespace {

// Before the compute pool exists: it is sized once, at first use.
const bool concurrency_set = [] {
  if (const char* n = std::getenv("TAVREL_TEST_CONCURRENCY"))
    tools::set_max_concurrency(unsigned(std::atoi(n)));
  return true;
}();

class pool_real : public ::testing::Test
{
protected:
  pool_env env;
  std::pair<std::uint8_t, std::uint64_t> schedule[3] = {{1, 0}, {16, 1}, {0, 0}};
  std::size_t miner = 0, other = 0;

  void start(std::uint8_t version)
  {
    schedule[1].first = version;
    env.forks = schedule;
    miner = env.builder.txs().add_account(test_chain::test_account::from_seed(1));
    other = env.builder.txs().add_account(test_chain::test_account::from_seed(2));
    env.builder.set_miner(miner);
    env.open();
    env.add_blocks(81);
    env.reopen();
  }
  std::uint64_t height() const { return env.builder.chain().size(); }
};

std::string flags_of_tx_pool_real(const tx_verification_context& t)
{
  std::string s;
  const std::pair<bool, const char*> all[] = {
    {t.m_verification_failed, "failed"}, {t.m_policy_rejected, "policy"}, {t.m_added_to_pool, "added"},
    {t.m_bad_ring_size, "ring"}, {t.m_double_spend, "double"}, {t.m_invalid_input, "input"},
    {t.m_invalid_output, "output"}, {t.m_fee_too_low, "fee"}};
  for (const auto& f : all)
    if (f.first)
      s += std::string(s.empty() ? "" : ",") + f.second;
  return s;
}

TEST_F(pool_real, type_6_through_the_chain_check_and_its_cache)
{
  start(16);
  auto& txs = env.builder.txs();
  auto inputs = txs.spendable(miner, height(), test_chain::tx_builder::kind::ringct);
  ASSERT_GE(inputs.size(), 1u);
  inputs.resize(1);
  // Enough for a weight of 4000 at the node's own per-byte estimate.
  const std::uint64_t fee = 4000 * env.chain().get_dynamic_base_fee_estimate(0);
  test_chain::signed_transaction s = txs.build_rct(inputs, {{txs.account(other).address(), 1000000000}}, fee);

  log_capture logs("txpool:INFO,verify:ERROR,blockchain:DEBUG");
  tx_verification_context tvc{};
  transaction tx = s.tx;
  const std::size_t weight = get_transaction_weight(tx, s.blob.size());
  ASSERT_TRUE(env.pool().add_tx(tx, s.hash, s.blob, weight, tvc, relay_method::broadcast, false, 16, 0))
    << logs.text();
  EXPECT_EQ("added", flags_of_tx_pool_real(tvc));
  EXPECT_EQ(relay_method::broadcast, tvc.m_relay_method);
  txpool_tx_meta_t m;
  ASSERT_TRUE(env.chain().get_txpool_tx_meta(s.hash, m));
  EXPECT_GT(m.max_used_block_height, 0u);
  EXPECT_EQ(env.db->get_block_hash_from_height(m.max_used_block_height), m.max_used_block_id);

  // The chain grew (as far as the pool knows): the pool asks the chain again, and the
  // chain's RingCT cache answers without verifying.
  env.pool().on_blockchain_inc(height(), crypto::hash{});
  logs.clear();
  std::uint64_t h = 0;
  crypto::hash id{};
  tx_verification_context again{};
  transaction copy = s.tx;
  EXPECT_TRUE(env.pool().check_tx_inputs([&copy]() -> transaction& { return copy; }, s.hash, h, id, again, false));
  EXPECT_TRUE(logs.has("blockchain|DEBUG|RCT cache: tx <")) << logs.text();
  EXPECT_TRUE(logs.has("> hit"));
  EXPECT_EQ(m.max_used_block_height, h);

  // A tampered signature: a new id, refused by the chain's check.
  test_chain::signed_transaction bad = txs.build_rct(
    {txs.spendable(miner, height(), test_chain::tx_builder::kind::ringct).front()},
    {{txs.account(other).address(), 7}}, fee);
  bad.tx.rct_signatures.p.CLSAGs[0].s[3].bytes[0] ^= 1;
  bad.tx.forget_cached_hashes();
  bad.blob = tx_to_blob(bad.tx);
  bad.hash = get_transaction_hash(bad.tx);
  tx_verification_context tb{};
  EXPECT_FALSE(env.pool().add_tx(bad.tx, bad.hash, bad.blob, get_transaction_weight(bad.tx, bad.blob.size()), tb,
                                 relay_method::broadcast, false, 16, 16));
  EXPECT_EQ("failed,input", flags_of_tx_pool_real(tb));
}

TEST_F(pool_real, version_1_ring_signatures_on_the_compute_pool)
{
  start(3);
  auto& txs = env.builder.txs();
  test_chain::spend_options opts;
  opts.ring_size = 5;
  opts.hf_version = 3;
  std::vector<const test_chain::owned_output*> same;
  for (auto* o : txs.spendable(miner, height(), test_chain::tx_builder::kind::clear))
    if (o->stored_amount == 2000000000u && same.size() < 2)
      same.push_back(o);
  ASSERT_EQ(2u, same.size());
  test_chain::signed_transaction s = txs.build_v1(same, {{txs.account(other).address(), 1234567}}, 100000000, opts);
  test_chain::signed_transaction t = s;
  t.tx.signatures[1][2].c.data[0] ^= 1;  // one signature of the second input
  t.tx.forget_cached_hashes();
  t.blob = tx_to_blob(t.tx);
  t.hash = get_transaction_hash(t.tx);

  tx_verification_context tt{};
  EXPECT_FALSE(env.pool().add_tx(t.tx, t.hash, t.blob, get_transaction_weight(t.tx, t.blob.size()), tt,
                                 relay_method::broadcast, false, 3, 3));
  EXPECT_EQ("failed,input", flags_of_tx_pool_real(tt));

  log_capture logs("txpool:INFO,verify:ERROR");
  tx_verification_context tvc{};
  ASSERT_TRUE(env.pool().add_tx(s.tx, s.hash, s.blob, get_transaction_weight(s.tx, s.blob.size()), tvc,
                                relay_method::broadcast, false, 3, 0)) << logs.text();
  EXPECT_EQ("added", flags_of_tx_pool_real(tvc));
  RecordProperty("concurrency", int(tools::threadpool::getInstanceForCompute().get_max_concurrency()));
}

TEST_F(pool_real, validate_readmits_a_signed_transaction_with_its_record)
{
  start(16);
  auto& txs = env.builder.txs();
  auto inputs = txs.spendable(miner, height(), test_chain::tx_builder::kind::ringct);
  ASSERT_GE(inputs.size(), 1u);
  inputs.resize(1);
  const std::uint64_t fee = 4000 * env.chain().get_dynamic_base_fee_estimate(0);
  test_chain::signed_transaction s = txs.build_rct(inputs, {{txs.account(other).address(), 1000000000}}, fee);
  tx_verification_context tvc{};
  transaction tx = s.tx;
  const std::size_t weight = get_transaction_weight(tx, s.blob.size());
  ASSERT_TRUE(env.pool().add_tx(tx, s.hash, s.blob, weight, tvc, relay_method::broadcast, false, 16, 0));

  // What the pass must keep: receive time, relay state, the double-spend flag.
  txpool_tx_meta_t meta;
  ASSERT_TRUE(env.chain().get_txpool_tx_meta(s.hash, meta));
  meta.receive_time -= 5000;
  meta.relayed = 1;
  meta.last_relayed_time = meta.receive_time + 60;
  meta.double_spend_seen = 1;
  {
    LockedTXN batch(*env.db);
    env.db->update_txpool_tx(s.hash, meta);
    batch.commit();
  }
  // A transaction without valid signatures beside it does not come back.
  transaction fake = v2_spending(env.builder, {key_image_of(200)});
  fake.rct_signatures.txnFee = fee;
  fake.forget_cached_hashes();
  const blobdata fake_blob = tx_to_blob(fake);
  env.store_record(get_transaction_hash(fake), fake_blob,
                   make_meta(get_transaction_weight(fake, fake_blob.size()), fee, meta.receive_time,
                             relay_method::broadcast));
  env.reopen();
  env.pool().on_blockchain_inc(height(), crypto::hash{});

  log_capture logs("txpool:INFO");
  EXPECT_EQ(1u, env.pool().validate(16)) << logs.text();
  txpool_tx_meta_t after;
  ASSERT_TRUE(env.chain().get_txpool_tx_meta(s.hash, after));
  EXPECT_EQ(0, std::memcmp(&meta, &after, sizeof(meta)));
  EXPECT_EQ(1u, env.pool().get_transactions_count(true));
  EXPECT_EQ(weight, env.pool().get_txpool_weight());
  ASSERT_EQ(1u, env.pool().fee_ordered_snapshot().size());
  EXPECT_EQ(s.hash, env.pool().fee_ordered_snapshot().begin()->second);
}

} // namespace
