// The pool's maintenance passes over a real store: the stuck sweep and its idle timer,
// re-validation under a fork version, and the stake-claim sweep.
#include <gtest/gtest.h>

#include <algorithm>

#include "log_capture.h"
#include "orvik/hex.h"
#include "tx_pool_fixture.h"
#include "zazorededa_basic/tx_checks.h"

using namespace zazorededa;
using namespace pool_test;

namespace {

struct stored_tx_pool_maintenance
{
  transaction tx;
  crypto::hash id;
  blobdata blob;
  txpool_tx_meta_t meta;
};

class pool_maintenance : public ::testing::Test
{
protected:
  pool_env env;
  test_chain::builder txs{env.clock, 41};

  void SetUp() override { env.open(); }

  std::uint64_t now() { return env.clock->wall_seconds(); }

  // A parseable key-input transaction spending key image n, written straight to the store.
  stored_tx_pool_maintenance put(std::uint8_t n, std::uint64_t receive_time, relay_method m = relay_method::broadcast,
             std::uint64_t weight = 0)
  {
    stored_tx_pool_maintenance s{v2_spending(txs, {key_image_of(n)}), {}, {}, {}};
    s.blob = tx_to_blob(s.tx);
    s.id = get_transaction_hash(s.tx);
    s.meta = make_meta(weight ? weight : 1000 + n, 100000 * n, receive_time, m);
    env.store_record(s.id, s.blob, s.meta);
    return s;
  }
  bool in_store(const crypto::hash& id)
  {
    txpool_tx_meta_t m;
    return env.chain().get_txpool_tx_meta(id, m);
  }
  bool in_fee_order(const crypto::hash& id)
  {
    for (const auto& e : env.pool().fee_ordered_snapshot())
      if (e.second == id)
        return true;
    return false;
  }
  void replace_blob(const stored_tx_pool_maintenance& s, const blobdata& blob)
  {
    LockedTXN batch(*env.db);
    env.db->remove_txpool_tx(s.id);
    env.db->add_txpool_tx(s.id, blob, s.meta);
    batch.commit();
  }
};

std::string hex_of(const crypto::hash& h)
{
  return "<" + orvik::to_hex::string({reinterpret_cast<const std::uint8_t*>(&h), sizeof(h)}) + ">";
}

TEST_F(pool_maintenance, stuck_sweep_age_limits)
{
  const std::uint64_t t = now();
  const stored_tx_pool_maintenance fresh = put(1, t - 259200);
  const stored_tx_pool_maintenance stale = put(2, t - 259201);
  const stored_tx_pool_maintenance kept = put(3, t - 604800, relay_method::in_block);
  const stored_tx_pool_maintenance kept_stale = put(4, t - 604801, relay_method::in_block);
  const stored_tx_pool_maintenance private_stale = put(5, t - 400000, relay_method::local);
  env.reopen();
  tx_memory_pool& p = env.pool();
  ASSERT_EQ(5u, p.fee_ordered_snapshot().size());
  const std::uint64_t cookie = p.cookie();

  log_capture logs("txpool:INFO");
  EXPECT_TRUE(p.remove_stuck_transactions());
  EXPECT_TRUE(logs.has("Tx " + hex_of(stale.id) + " removed from tx pool due to outdated, age: 259201"))
    << logs.text();
  EXPECT_TRUE(logs.has("Tx " + hex_of(kept_stale.id) + " removed from tx pool due to outdated, age: 604801"));
  EXPECT_EQ(3u, logs.count("removed from tx pool due to outdated"));

  for (const stored_tx_pool_maintenance* s : {&fresh, &kept})
  {
    EXPECT_TRUE(in_store(s->id));
    EXPECT_TRUE(in_fee_order(s->id));
    EXPECT_FALSE(p.is_timed_out(s->id));
  }
  for (const stored_tx_pool_maintenance* s : {&stale, &kept_stale, &private_stale})
  {
    EXPECT_FALSE(in_store(s->id));
    EXPECT_FALSE(in_fee_order(s->id));
    EXPECT_TRUE(p.is_timed_out(s->id));
  }
  EXPECT_EQ(fresh.meta.weight + kept.meta.weight, p.get_txpool_weight());
  const auto images = p.key_image_snapshot();
  EXPECT_EQ(2u, images.size());
  EXPECT_EQ(1u, images.count(key_image_of(1)));
  EXPECT_EQ(1u, images.count(key_image_of(3)));
  // Each removal from the key-image index counts too; the sweep adds one of its own.
  EXPECT_EQ(cookie + 1 + 3, p.cookie());
  const std::uint64_t swept = p.cookie();
  // Removals are tracked as public or private.
  std::size_t private_removals = 0;
  for (const auto& r : p.removed_snapshot())
    private_removals += r.second.is_private;
  EXPECT_EQ(3u, p.removed_snapshot().size());
  EXPECT_EQ(1u, private_removals);

  // Nothing left to sweep: no batch, no change.
  EXPECT_TRUE(p.remove_stuck_transactions());
  EXPECT_EQ(swept, p.cookie());

  // A timed-out transaction offered again is refused; from a block it is not.
  tx_verification_context tvc{};
  transaction again = stale.tx;
  EXPECT_FALSE(p.add_tx(again, stale.id, stale.blob, stale.meta.weight, tvc, relay_method::broadcast, false, 16, 16));
  EXPECT_TRUE(tvc.m_verification_failed);
  EXPECT_FALSE(in_store(stale.id));

  // What the sweep left is what a restart loads.
  const auto order = p.fee_ordered_snapshot();
  const std::size_t weight = p.get_txpool_weight();
  env.reopen();
  EXPECT_EQ(order, env.pool().fee_ordered_snapshot());
  EXPECT_EQ(weight, env.pool().get_txpool_weight());
  EXPECT_EQ(images, env.pool().key_image_snapshot());
}

TEST_F(pool_maintenance, clock_set_back_sweeps_nothing)
{
  const std::uint64_t t = now();
  const stored_tx_pool_maintenance a = put(1, t + 5);
  const stored_tx_pool_maintenance b = put(2, t + 900000, relay_method::in_block);
  env.reopen();
  const std::uint64_t cookie = env.pool().cookie();
  log_capture logs("txpool:INFO");
  EXPECT_TRUE(env.pool().remove_stuck_transactions());
  EXPECT_FALSE(logs.has("due to outdated"));
  EXPECT_TRUE(in_store(a.id));
  EXPECT_TRUE(in_store(b.id));
  EXPECT_FALSE(env.pool().is_timed_out(a.id));
  EXPECT_EQ(cookie, env.pool().cookie());
}

TEST_F(pool_maintenance, record_that_cannot_be_removed_keeps_its_memory_entries)
{
  const stored_tx_pool_maintenance a = put(1, now() - 300000);
  env.reopen();
  tx_memory_pool& p = env.pool();
  replace_blob(a, "not a transaction");
  const std::uint64_t cookie = p.cookie();

  log_capture logs("txpool:INFO");
  EXPECT_TRUE(p.remove_stuck_transactions());
  EXPECT_TRUE(logs.has("txpool|ERROR|Failed to parse tx from txpool")) << logs.text();
  // The record stayed, so its fee-ordered entry, weight and key image did too.
  EXPECT_TRUE(in_store(a.id));
  EXPECT_TRUE(in_fee_order(a.id));
  EXPECT_EQ(a.meta.weight, p.get_txpool_weight());
  EXPECT_EQ(1u, p.key_image_snapshot().count(key_image_of(1)));
  EXPECT_TRUE(p.is_timed_out(a.id));
  // Counted as a change once even though no removal succeeded.
  EXPECT_EQ(cookie + 1, p.cookie());

  // Only one sweep later, once it can be removed, does memory let it go.
  replace_blob(a, a.blob);
  EXPECT_TRUE(p.remove_stuck_transactions());
  EXPECT_FALSE(in_store(a.id));
  EXPECT_FALSE(in_fee_order(a.id));
  EXPECT_EQ(0u, p.get_txpool_weight());
  EXPECT_TRUE(p.key_image_snapshot().empty());
}

TEST_F(pool_maintenance, idle_timer_runs_the_sweep_after_more_than_thirty_seconds)
{
  tx_memory_pool& p = env.pool();
  const stored_tx_pool_maintenance first = put(1, now() - 300000);
  p.on_idle();  // the first call always sweeps
  EXPECT_FALSE(in_store(first.id));

  const stored_tx_pool_maintenance second = put(2, now() - 300000);
  env.clock->advance_us(30000000);
  p.on_idle();
  EXPECT_TRUE(in_store(second.id));
  env.clock->advance_us(1);
  p.on_idle();
  EXPECT_FALSE(in_store(second.id));

  // The interval counts from the end of the last sweep.
  const stored_tx_pool_maintenance third = put(3, now() - 300000);
  env.clock->advance_us(29999999);
  p.on_idle();
  EXPECT_TRUE(in_store(third.id));
  env.clock->advance_us(2);
  p.on_idle();
  EXPECT_FALSE(in_store(third.id));
}

TEST_F(pool_maintenance, validate_leaves_pruned_records_and_resets_tracking)
{
  stored_tx_pool_maintenance pruned = put(1, now() - 10);
  pruned.meta.pruned = 1;
  {
    LockedTXN batch(*env.db);
    env.db->update_txpool_tx(pruned.id, pruned.meta);
    batch.commit();
  }
  env.reopen();
  tx_memory_pool& p = env.pool();
  ASSERT_NE(0, p.added_start_time());
  const std::uint64_t cookie = p.cookie();
  log_capture logs("txpool:INFO");
  EXPECT_EQ(0u, p.validate(16));
  EXPECT_TRUE(logs.has("txpool|INFO|Validating txpool contents for v16"));
  EXPECT_EQ(0, p.added_start_time());
  EXPECT_EQ(0, p.removed_start_time());
  EXPECT_TRUE(p.added_snapshot().empty());
  EXPECT_EQ(cookie, p.cookie());
  txpool_tx_meta_t m;
  ASSERT_TRUE(env.chain().get_txpool_tx_meta(pruned.id, m));
  EXPECT_EQ(0, std::memcmp(&m, &pruned.meta, sizeof(m)));
}

TEST_F(pool_maintenance, validate_counts_what_does_not_come_back)
{
  // Transactions without valid proofs and signatures: re-admission runs every rule again.
  const stored_tx_pool_maintenance a = put(1, now() - 10);
  const stored_tx_pool_maintenance b = put(2, now() - 20, relay_method::local);
  env.reopen();
  tx_memory_pool& p = env.pool();
  const std::uint64_t cookie = p.cookie();
  log_capture logs("txpool:INFO");
  EXPECT_EQ(2u, p.validate(16));
  EXPECT_TRUE(logs.has("Failed to re-validate tx " + hex_of(a.id) + " for v16, dropped")) << logs.text();
  EXPECT_TRUE(logs.has("Failed to re-validate tx " + hex_of(b.id) + " for v16, dropped"));
  EXPECT_FALSE(in_store(a.id));
  EXPECT_FALSE(in_store(b.id));
  EXPECT_EQ(0u, p.get_txpool_weight());
  EXPECT_TRUE(p.fee_ordered_snapshot().empty());
  EXPECT_LT(cookie, p.cookie());
  // An empty pool: nothing taken, nothing dropped, no change.
  const std::uint64_t after = p.cookie();
  EXPECT_EQ(0u, p.validate(16));
  EXPECT_EQ(after, p.cookie());
}

TEST_F(pool_maintenance, claim_sweep_flushes_claims_that_fail_and_nothing_else)
{
  const stored_tx_pool_maintenance plain = put(1, now() - 10);
  env.reopen();
  tx_memory_pool& p = env.pool();
  log_capture logs("txpool:INFO,blockchain:INFO");
  // No claims: the flush gets an empty list and removes nothing.
  p.remove_invalid_staking_claims();
  EXPECT_FALSE(logs.has("Removing txid"));
  EXPECT_TRUE(in_store(plain.id));

  // A claim indexed in the pool whose inputs no longer pass (staking is off on this chain).
  transaction claim = claim_of({{id_of(9), 1}, {id_of(9), 2}});
  const blobdata blob = tx_to_blob(claim);
  const crypto::hash id = get_transaction_hash(claim);
  env.store_record(id, blob, make_meta(500, 1000, now(), relay_method::broadcast));
  p.lock();
  ASSERT_TRUE(p.insert_key_images(claim, id, relay_method::broadcast));
  p.add_tx_to_transient_lists(id, 2.0, static_cast<std::time_t>(now()));
  p.unlock();
  ASSERT_EQ(2u, p.stake_claim_snapshot().size());

  p.remove_invalid_staking_claims();
  EXPECT_TRUE(logs.has("Removing txid " + hex_of(id) + " from the pool")) << logs.text();
  EXPECT_FALSE(in_store(id));
  EXPECT_TRUE(p.stake_claim_snapshot().empty());
  EXPECT_FALSE(in_fee_order(id));
  EXPECT_TRUE(in_store(plain.id));
}

} // namespace
