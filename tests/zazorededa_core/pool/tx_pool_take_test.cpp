// Taking transactions out of the pool, the readiness test of templates, and the
// manager's flush of listed transactions.
#include <gtest/gtest.h>

#include "log_capture.h"
#include "tx_pool_fixture.h"
#include "zazorededa_basic/tx_checks.h"

using namespace zazorededa;
using namespace pool_test;

namespace {

class pool_take : public ::testing::Test
{
protected:
  pool_env env;
  test_chain::builder txs{env.clock, 41};

  void SetUp() override
  {
    env.open();
    env.add_blocks(3);
    env.reopen();
  }
  // Stores a transaction straight into the store and reloads the pool over it.
  crypto::hash put(const transaction& tx, relay_method m, std::uint64_t weight = 1000)
  {
    const crypto::hash id = get_transaction_hash(tx);
    txpool_tx_meta_t meta = make_meta(weight, 5 * weight, env.clock->wall_seconds(), m);
    meta.relayed = 1;
    env.store_record(id, tx_to_blob(tx), meta);
    return id;
  }
};

TEST_F(pool_take, take_tx_removes_everywhere)
{
  const transaction a = v2_spending(txs, {key_image_of(1), key_image_of(2)});
  const transaction b = v2_spending(txs, {key_image_of(3)});
  const crypto::hash ida = put(a, relay_method::local, 1000);
  const crypto::hash idb = put(b, relay_method::broadcast, 700);
  env.reopen();
  tx_memory_pool& p = env.pool();
  const std::uint64_t cookie = p.cookie();

  transaction out;
  blobdata blob;
  std::size_t weight = 0;
  std::uint64_t fee = 0;
  bool relayed = false, no_relay = true, dss = true, pruned = true;
  ASSERT_TRUE(p.take_tx(ida, out, blob, weight, fee, relayed, no_relay, dss, pruned));
  EXPECT_EQ(tx_to_blob(a), blob);
  EXPECT_EQ(ida, get_transaction_hash(out));
  EXPECT_EQ(1000u, weight);
  EXPECT_EQ(5000u, fee);
  EXPECT_TRUE(relayed);
  EXPECT_FALSE(no_relay);
  EXPECT_FALSE(dss);
  EXPECT_FALSE(pruned);
  EXPECT_EQ(700u, p.get_txpool_weight());
  EXPECT_EQ(1u, p.key_image_snapshot().size());
  EXPECT_GT(p.cookie(), cookie);
  ASSERT_EQ(1u, p.removed_snapshot().size());
  EXPECT_TRUE(p.removed_snapshot().begin()->second.is_private);  // local is private
  EXPECT_EQ(std::vector<crypto::hash>{idb}, [&] {
    std::vector<crypto::hash> v;
    for (const auto& e : p.fee_ordered_snapshot())
      v.push_back(e.second);
    return v;
  }());
  txpool_tx_meta_t m;
  EXPECT_FALSE(env.chain().get_txpool_tx_meta(ida, m));

  log_capture logs("txpool:ERROR");
  EXPECT_FALSE(p.take_tx(ida, out, blob, weight, fee, relayed, no_relay, dss, pruned, true));
  EXPECT_EQ("", logs.text());
  EXPECT_FALSE(p.take_tx(ida, out, blob, weight, fee, relayed, no_relay, dss, pruned, false));
  EXPECT_TRUE(logs.has("txpool|ERROR|Failed to find tx_meta in txpool"));
}

TEST_F(pool_take, damaged_blob_changes_nothing)
{
  const crypto::hash id = id_of(0x33);
  env.store_record(id, "\x02\x00", make_meta(10, 10, 1, relay_method::broadcast));
  tx_memory_pool& p = env.pool();
  {
    std::lock_guard<std::recursive_mutex> l(tx_pool_test_access::pool_mutex(p));
    p.add_tx_to_transient_lists(id, 1.0, 1);
  }
  log_capture logs("txpool:ERROR");
  transaction out;
  blobdata blob;
  std::size_t weight = 0;
  std::uint64_t fee = 0;
  bool a, b, c, d;
  EXPECT_FALSE(p.take_tx(id, out, blob, weight, fee, a, b, c, d));
  EXPECT_TRUE(logs.has("Failed to parse tx from txpool"));
  txpool_tx_meta_t m;
  EXPECT_TRUE(env.chain().get_txpool_tx_meta(id, m));
  EXPECT_EQ(1u, p.fee_ordered_snapshot().size());
}

TEST_F(pool_take, readiness_remembers_a_failure_on_this_tip)
{
  const transaction a = v2_spending(txs, {key_image_of(1)});
  const crypto::hash id = put(a, relay_method::broadcast);
  env.reopen();
  tx_memory_pool& p = env.pool();
  txpool_tx_meta_t meta;
  ASSERT_TRUE(env.chain().get_txpool_tx_meta(id, meta));
  const blobdata blob = tx_to_blob(a);
  const std::uint64_t h = env.chain().get_current_blockchain_height();
  const crypto::hash top = env.chain().get_block_id_by_height(h - 1);
  std::lock_guard<tx_memory_pool> pl(p);
  std::lock_guard<Blockchain> cl(env.chain());
  transaction out;
  // Unsigned rings of 3 at fork 16: the input check refuses.
  EXPECT_FALSE(p.is_transaction_ready_to_go(meta, id, blob, out));
  EXPECT_EQ(h - 1, meta.last_failed_height);
  EXPECT_EQ(top, meta.last_failed_id);
  // The same tip again: refused from the record alone, even with a planted success.
  tx_pool_test_access::plant_inputs_ok(p, id, 1, top);
  EXPECT_FALSE(p.is_transaction_ready_to_go(meta, id, blob, out));
  // Another tip: the planted cached answer is used, and the blob parsed.
  meta.last_failed_id = crypto::hash{};
  EXPECT_TRUE(p.is_transaction_ready_to_go(meta, id, blob, out));
  EXPECT_EQ(id, get_transaction_hash(out));
  EXPECT_EQ(1u, meta.max_used_block_height);
  // A damaged blob throws once the check passes.
  tx_pool_test_access::plant_inputs_ok(p, id_of(7), 1, top);
  txpool_tx_meta_t other = meta;
  EXPECT_THROW(p.is_transaction_ready_to_go(other, id_of(7), blobdata("\x02"), out), std::runtime_error);
}

TEST_F(pool_take, flush_removes_listed_transactions_of_any_relay_state)
{
  std::vector<crypto::hash> ids;
  std::uint8_t n = 1;
  for (relay_method m : {relay_method::not_relayed, relay_method::local, relay_method::embargoed,
                         relay_method::broadcast})
    ids.push_back(put(v2_spending(txs, {key_image_of(n++)}), m));
  env.reopen();
  log_capture logs("blockchain:INFO");
  EXPECT_TRUE(env.chain().flush_txes_from_pool({}));
  EXPECT_EQ("", logs.text());
  std::vector<crypto::hash> list = ids;
  list.push_back(ids[0]);      // twice: the second finds it gone
  list.push_back(id_of(0x99)); // never there
  EXPECT_TRUE(env.chain().flush_txes_from_pool(list));
  EXPECT_EQ(0u, env.pool().get_transactions_count(true));
  EXPECT_EQ(6u, logs.count("blockchain|INFO|Removing txid <"));
  EXPECT_FALSE(logs.has("Failed to remove txid"));
  EXPECT_EQ(0u, env.pool().get_txpool_weight());
}

} // namespace
