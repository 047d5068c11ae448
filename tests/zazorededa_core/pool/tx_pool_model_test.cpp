// The pool object over a real store: loading at start, the restart rules, weight
// bookkeeping, the removed list, the key-image and claim indexes and the fee order.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "log_capture.h"
#include "tx_pool_fixture.h"
#include "zazorededa_basic/zazorededa_format_utils.h"

using namespace zazorededa;
using namespace pool_test;

namespace {

struct stored_tx
{
  transaction tx;
  crypto::hash id;
  blobdata blob;
};

stored_tx prepare(const transaction& tx)
{
  stored_tx s{tx, {}, tx_to_blob(tx)};
  s.id = get_transaction_hash(s.tx);
  return s;
}

std::vector<crypto::hash> fee_order_ids(const tx_memory_pool& p)
{
  std::vector<crypto::hash> out;
  for (const auto& e : p.fee_ordered_snapshot())
    out.push_back(e.second);
  return out;
}

class pool_model : public ::testing::Test
{
protected:
  pool_env env;
  test_chain::builder builder{env.clock, 7};
};

TEST(tx_pool_order, fee_then_time_then_id)
{
  using entry = std::pair<std::pair<double, std::time_t>, crypto::hash>;
  struct row { entry a, b; bool a_first; };
  crypto::hash lo = id_of(1), hi = id_of(2);
  crypto::hash high_byte = id_of(0x80), low_byte = id_of(0x7f);
  const row rows[] = {
    {{{2.0, 50}, hi}, {{1.0, 10}, lo}, true},    // higher fee first, whatever the time
    {{{1.0, 10}, hi}, {{1.0, 11}, lo}, true},    // equal fee: earlier receipt first
    {{{1.0, 10}, lo}, {{1.0, 10}, hi}, true},    // equal fee and time: smaller id first
    {{{1.0, 10}, low_byte}, {{1.0, 10}, high_byte}, true},  // bytes compare unsigned
    {{{1.0, 10}, lo}, {{1.0, 10}, lo}, false},
  };
  txCompare cmp;
  for (const auto& r : rows)
  {
    EXPECT_EQ(r.a_first, cmp(r.a, r.b));
    if (r.a != r.b)
    {
      EXPECT_EQ(!r.a_first, cmp(r.b, r.a));
    }
  }
}

TEST_F(pool_model, init_limits_and_empty_start)
{
  env.open(0);
  EXPECT_EQ(648000000u, env.pool().max_weight());
  EXPECT_EQ(0u, env.pool().get_txpool_weight());
  env.reopen(1000);
  EXPECT_EQ(1000u, env.pool().max_weight());
  env.pool().set_txpool_max_weight(77);
  EXPECT_EQ(77u, env.pool().max_weight());
}

TEST_F(pool_model, init_loads_records_kept_ones_last)
{
  env.open();
  const crypto::key_image shared = key_image_of(1);
  const stored_tx plain = prepare(v2_spending(builder, {shared, key_image_of(2)}));
  const stored_tx kept = prepare(v2_spending(builder, {shared}));
  const stored_tx other = prepare(v2_spending(builder, {key_image_of(3)}));
  // Ids sort the kept one first in the store; the second pass must still index it
  // after the plain one, or the shared key image would be refused.
  env.store_record(plain.id, plain.blob, make_meta(1000, 5000, 100, relay_method::broadcast));
  env.store_record(kept.id, kept.blob, make_meta(2000, 4000, 90, relay_method::in_block));
  env.store_record(other.id, other.blob, make_meta(500, 500, 80, relay_method::local));
  env.reopen();

  tx_memory_pool& p = env.pool();
  EXPECT_EQ(3500u, p.get_txpool_weight());
  const auto ki = p.key_image_snapshot();
  ASSERT_EQ(3u, ki.size());
  EXPECT_EQ((std::unordered_set<crypto::hash>{plain.id, kept.id}), ki.at(shared));
  EXPECT_EQ(std::unordered_set<crypto::hash>{plain.id}, ki.at(key_image_of(2)));
  // 5 per byte, then 2 per byte (kept), then 1 per byte.
  EXPECT_EQ((std::vector<crypto::hash>{plain.id, kept.id, other.id}), fee_order_ids(p));
  const auto order = p.fee_ordered_snapshot();
  EXPECT_EQ(std::make_pair(5.0, std::time_t(100)), order.begin()->first);
  EXPECT_EQ(3u, p.added_snapshot().size());
  EXPECT_EQ(0u, p.cookie());
  EXPECT_TRUE(p.have_tx_keyimg_as_spent(shared, plain.id));
  EXPECT_TRUE(p.have_tx_keyimg_as_spent(shared, kept.id));
}

TEST_F(pool_model, init_refuses_two_plain_records_on_one_key_image)
{
  env.open();
  const stored_tx a = prepare(v2_spending(builder, {key_image_of(9)}));
  const stored_tx b = prepare(v2_spending(builder, {key_image_of(9)}));
  env.store_record(a.id, a.blob, make_meta(100, 100, 1, relay_method::broadcast));
  env.store_record(b.id, b.blob, make_meta(100, 100, 1, relay_method::broadcast));
  env.close();
  env.open_chain();
  log_capture logs("txpool:TRACE");
  EXPECT_FALSE(env.pool().init(0));
  EXPECT_TRUE(logs.has("txpool|FATAL|Failed to insert spent inputs from txpool tx"));
  EXPECT_TRUE(logs.has("txpool|ERROR|internal error: tx_relay=4, kei_image_set.size()=1\n"));
  EXPECT_TRUE(logs.has("\ntxpool|ERROR|txin.k_image=<090000"));
  // Nothing removed from the store.
  txpool_tx_meta_t m;
  EXPECT_TRUE(env.chain().get_txpool_tx_meta(a.id, m));
  EXPECT_TRUE(env.chain().get_txpool_tx_meta(b.id, m));
}

TEST_F(pool_model, init_removes_unparsable_and_chained_records)
{
  env.open();
  const stored_tx good = prepare(v2_spending(builder, {key_image_of(20)}));
  const crypto::hash garbage_id = id_of(0xee, 1);
  env.store_record(good.id, good.blob, make_meta(100, 100, 1, relay_method::broadcast));
  env.store_record(garbage_id, "\x02\xff\xff", make_meta(100, 100, 1, relay_method::broadcast));

  // A transaction that a block of the chain holds as well.
  env.add_blocks(1, {1, 0, 1, 2, 3});
  const auto& blk = env.builder.top();
  const crypto::hash chained_id = get_transaction_hash(blk.txs[0].first);
  env.store_record(chained_id, blk.txs[0].second, make_meta(100, 100, 1, relay_method::in_block));

  log_capture logs("txpool:TRACE");
  env.reopen();
  tx_memory_pool& p = env.pool();
  EXPECT_EQ(1u, logs.count("txpool|WARNING|Failed to parse tx from txpool, removing"));
  EXPECT_EQ(std::vector<crypto::hash>{good.id}, fee_order_ids(p));
  EXPECT_EQ(100u, p.get_txpool_weight());
  txpool_tx_meta_t m;
  EXPECT_TRUE(env.chain().get_txpool_tx_meta(good.id, m));
  EXPECT_FALSE(env.chain().get_txpool_tx_meta(garbage_id, m));
  EXPECT_FALSE(env.chain().get_txpool_tx_meta(chained_id, m));
  env.close();
  const std::string check = env.schema_check();
  EXPECT_NE(std::string::npos, check.find("txpool_meta 1 records")) << check;
  EXPECT_NE(std::string::npos, check.find("schema ok")) << check;
}

TEST_F(pool_model, init_removes_claims_the_fork_refuses)
{
  env.open();
  // The fork-16 chain of this suite runs without staking, so a stored claim is refused.
  ASSERT_FALSE(env.chain().allows_tvrl_staking_pool(16));
  const stored_tx claim = prepare(claim_of({{id_of(0xd1), 0}}));
  env.store_record(claim.id, claim.blob, make_meta(100, 100, 1, relay_method::broadcast));
  env.reopen();
  txpool_tx_meta_t m;
  EXPECT_FALSE(env.chain().get_txpool_tx_meta(claim.id, m));
  EXPECT_TRUE(env.pool().stake_claim_snapshot().empty());
  EXPECT_EQ(0u, env.pool().get_txpool_weight());
}

TEST_F(pool_model, restart_in_a_second_process_sees_the_same_pool)
{
  env.open();
  std::vector<stored_tx> txs;
  for (int i = 0; i < 6; ++i)
  {
    txs.push_back(prepare(v2_spending(builder, {key_image_of(40 + i)})));
    env.store_record(txs.back().id, txs.back().blob,
                     make_meta(100 + i, 1000 * (i % 3), 50 - i, i == 5 ? relay_method::in_block : relay_method::local));
  }
  env.reopen();
  const auto order = fee_order_ids(env.pool());
  const auto images = env.pool().key_image_snapshot();
  const std::size_t weight = env.pool().get_txpool_weight();
  env.reopen();
  EXPECT_EQ(order, fee_order_ids(env.pool()));
  EXPECT_EQ(images, env.pool().key_image_snapshot());
  EXPECT_EQ(weight, env.pool().get_txpool_weight());
  env.close();
  // An outside reader decodes every record at its offsets.
  const std::string check = env.schema_check();
  EXPECT_NE(std::string::npos, check.find("txpool_meta 6 records")) << check;
}

TEST_F(pool_model, blockchain_changes_empty_both_caches)
{
  env.open();
  for (int dec = 0; dec < 2; ++dec)
  {
    tx_pool_test_access::fill_caches(env.pool(), id_of(5));
    EXPECT_EQ(1u, tx_pool_test_access::input_cache_size(env.pool()));
    EXPECT_EQ(1u, tx_pool_test_access::parsed_size(env.pool()));
    if (dec)
      EXPECT_TRUE(env.pool().on_blockchain_dec(3, crypto::hash{}));
    else
      EXPECT_TRUE(env.pool().on_blockchain_inc(3, crypto::hash{}));
    EXPECT_EQ(0u, tx_pool_test_access::input_cache_size(env.pool()));
    EXPECT_EQ(0u, tx_pool_test_access::parsed_size(env.pool()));
  }
}

TEST_F(pool_model, weight_underflow_clamps_to_zero)
{
  env.open();
  log_capture logs("txpool:TRACE");
  tx_pool_test_access::set_weight(env.pool(), 10);
  tx_pool_test_access::reduce_weight(env.pool(), 4);
  EXPECT_EQ(6u, env.pool().get_txpool_weight());
  EXPECT_FALSE(logs.has("Underflow"));
  tx_pool_test_access::reduce_weight(env.pool(), 7);
  EXPECT_EQ(0u, env.pool().get_txpool_weight());
  EXPECT_EQ(1u, logs.count("txpool|ERROR|Underflow in txpool weight"));
}

TEST_F(pool_model, removed_list_is_bounded_by_count)
{
  env.open();
  tx_memory_pool& p = env.pool();
  const std::uint64_t t0 = 1700000000;
  // 20,001 removals over 20,001 seconds would also age out; keep them within 1800 s.
  for (std::uint32_t i = 0; i < 20001; ++i)
  {
    env.clock->set_wall_us((t0 + i / 12) * 1000000ull);
    crypto::hash id{};
    std::memcpy(id.data, &i, sizeof(i));
    tx_pool_test_access::track_removed(p, id, i % 2);
  }
  const auto removed = p.removed_snapshot();
  EXPECT_EQ(15000u, removed.size());
  EXPECT_EQ(removed.begin()->first, p.removed_start_time());
  // The 5,001 oldest went: the first left is removal number 5001.
  std::uint32_t first = 0;
  std::memcpy(&first, removed.begin()->second.txid.data, sizeof(first));
  EXPECT_EQ(5001u, first);
  EXPECT_EQ(std::time_t(t0 + 5001 / 12), p.removed_start_time());
}

TEST_F(pool_model, removed_list_ages_out_after_1800_seconds)
{
  env.open();
  tx_memory_pool& p = env.pool();
  const std::uint64_t t0 = 1700000000;
  env.clock->set_wall_us(t0 * 1000000ull);
  tx_pool_test_access::track_removed(p, id_of(1), false);
  EXPECT_EQ(std::time_t(t0), p.removed_start_time());
  tx_pool_test_access::track_removed(p, id_of(2), true);  // same second: after the first
  env.clock->set_wall_us((t0 + 1800) * 1000000ull);
  tx_pool_test_access::track_removed(p, id_of(3), false);
  EXPECT_EQ(3u, p.removed_snapshot().size());  // 1800 s old stays
  EXPECT_EQ(std::time_t(t0), p.removed_start_time());
  log_capture logs("txpool:TRACE");
  env.clock->set_wall_us((t0 + 1801) * 1000000ull);
  tx_pool_test_access::track_removed(p, id_of(4), false);
  const auto removed = p.removed_snapshot();
  ASSERT_EQ(2u, removed.size());  // 1801 s old went
  EXPECT_EQ(id_of(3), removed.begin()->second.txid);
  EXPECT_EQ(std::time_t(t0 + 1), p.removed_start_time());
  EXPECT_TRUE(logs.has("Erased 2 old transactions from removed list, leaving 2"));
}

TEST_F(pool_model, removed_list_keeps_insertion_order_within_a_second)
{
  env.open();
  tx_memory_pool& p = env.pool();
  for (std::uint8_t i = 1; i <= 3; ++i)
    tx_pool_test_access::track_removed(p, id_of(i), i == 2);
  std::vector<std::pair<crypto::hash, bool>> got;
  for (const auto& e : p.removed_snapshot())
    got.emplace_back(e.second.txid, e.second.is_private);
  EXPECT_EQ((std::vector<std::pair<crypto::hash, bool>>{{id_of(1), false}, {id_of(2), true}, {id_of(3), false}}), got);
}

// ---- key-image and claim indexes ----

TEST_F(pool_model, second_plain_spender_is_refused_by_the_index)
{
  env.open();
  tx_memory_pool& p = env.pool();
  const transaction a = v2_spending(builder, {key_image_of(1)});
  std::lock_guard<std::recursive_mutex> l(tx_pool_test_access::pool_mutex(p));
  EXPECT_TRUE(p.insert_key_images(a, id_of(1), relay_method::broadcast));
  log_capture logs("txpool:TRACE");
  EXPECT_FALSE(p.insert_key_images(a, id_of(2), relay_method::broadcast));
  // One message over three lines.
  EXPECT_TRUE(logs.has("txpool|ERROR|internal error: tx_relay=4, kei_image_set.size()=1\n"
                       "txpool|ERROR|txin.k_image=<010000000000000000000000000000000000000000000000000000000000005a>\n"
                       "txpool|ERROR|tx_id=<0200000000000000000000000000000000000000000000000000000000000000>\n"));
  // A kept transaction joins the set.
  EXPECT_TRUE(p.insert_key_images(a, id_of(3), relay_method::in_block));
  EXPECT_EQ(2u, p.key_image_snapshot().at(key_image_of(1)).size());
  EXPECT_TRUE(p.have_tx_keyimg_as_spent(key_image_of(1), id_of(1)));
  EXPECT_TRUE(p.have_tx_keyimg_as_spent(key_image_of(1), id_of(3)));
  EXPECT_FALSE(p.have_tx_keyimg_as_spent(key_image_of(2), id_of(1)));
}

TEST_F(pool_model, own_key_images_count_as_spent_only_when_visible)
{
  env.open();
  tx_memory_pool& p = env.pool();
  struct row { relay_method stored; bool visible; };
  const row rows[] = {{relay_method::local, false},     {relay_method::forwarded, false},
                      {relay_method::embargoed, false}, {relay_method::not_relayed, true},
                      {relay_method::broadcast, true},  {relay_method::in_block, true}};
  std::uint8_t n = 100;
  for (const auto& r : rows)
  {
    const stored_tx s = prepare(v2_spending(builder, {key_image_of(n)}));
    ++n;
    env.store_record(s.id, s.blob, make_meta(100, 100, 1, r.stored));
    std::lock_guard<std::recursive_mutex> l(tx_pool_test_access::pool_mutex(p));
    ASSERT_TRUE(p.insert_key_images(s.tx, s.id, r.stored));
    EXPECT_EQ(r.visible, p.have_tx_keyimg_as_spent(std::get<txin_to_key>(s.tx.vin[0]).k_image, s.id));
    EXPECT_EQ(r.visible, p.have_tx_keyimges_as_spent(s.tx, s.id));
    log_capture logs("txpool:TRACE");
    // Re-indexing under its own id: fine when hidden, a duplicate when visible.
    EXPECT_EQ(!r.visible, p.insert_key_images(s.tx, s.id, r.stored));
    EXPECT_EQ(r.visible, logs.has("internal error: try to insert duplicate iterator in key_image set"));
  }
}

TEST_F(pool_model, failed_insert_leaves_no_entries_of_earlier_inputs)
{
  env.open();
  tx_memory_pool& p = env.pool();
  std::lock_guard<std::recursive_mutex> l(tx_pool_test_access::pool_mutex(p));
  const transaction holder = v2_spending(builder, {key_image_of(2)});
  ASSERT_TRUE(p.insert_key_images(holder, id_of(1), relay_method::broadcast));
  const std::uint64_t cookie = p.cookie();
  // Inputs 1 and 3 are new, input 2 conflicts: none of them may stay indexed.
  const transaction tx = v2_spending(builder, {key_image_of(1), key_image_of(2), key_image_of(3)});
  EXPECT_FALSE(p.insert_key_images(tx, id_of(2), relay_method::broadcast));
  const auto ki = p.key_image_snapshot();
  EXPECT_EQ(1u, ki.size());
  EXPECT_EQ(std::unordered_set<crypto::hash>{id_of(1)}, ki.at(key_image_of(2)));
  EXPECT_EQ(cookie, p.cookie());
  // A later spender of key image 1 is not refused because of the failed attempt.
  const transaction later = v2_spending(builder, {key_image_of(1)});
  EXPECT_FALSE(p.have_tx_keyimges_as_spent(later, id_of(3)));
  // A wrong input kind after a good one: also nothing left.
  transaction mixed = v2_spending(builder, {key_image_of(7)});
  mixed.vin.push_back(txin_gen{5});
  log_capture logs("txpool:TRACE");
  EXPECT_FALSE(p.insert_key_images(mixed, id_of(4), relay_method::broadcast));
  EXPECT_TRUE(logs.has("wrong variant type: "));
  EXPECT_EQ(0u, p.key_image_snapshot().count(key_image_of(7)));
}

TEST_F(pool_model, removing_key_images)
{
  env.open();
  tx_memory_pool& p = env.pool();
  const transaction a = v2_spending(builder, {key_image_of(1), key_image_of(2)});
  {
    std::lock_guard<std::recursive_mutex> l(tx_pool_test_access::pool_mutex(p));
    ASSERT_TRUE(p.insert_key_images(a, id_of(1), relay_method::broadcast));
    ASSERT_TRUE(p.insert_key_images(a, id_of(2), relay_method::in_block));
  }
  EXPECT_TRUE(p.remove_transaction_keyimages(a, id_of(1)));
  EXPECT_EQ(2u, p.key_image_snapshot().size());
  EXPECT_TRUE(p.remove_transaction_keyimages(a, id_of(2)));
  EXPECT_TRUE(p.key_image_snapshot().empty());  // the last spender took its key images along

  log_capture logs("txpool:TRACE");
  EXPECT_FALSE(p.remove_transaction_keyimages(a, id_of(2)));
  EXPECT_TRUE(logs.has("failed to find transaction input in key images. img=<"));
  {
    std::lock_guard<std::recursive_mutex> l(tx_pool_test_access::pool_mutex(p));
    ASSERT_TRUE(p.insert_key_images(a, id_of(3), relay_method::broadcast));
  }
  EXPECT_FALSE(p.remove_transaction_keyimages(a, id_of(4)));
  EXPECT_TRUE(logs.has("transaction id not found in key_image set, img=<"));
  EXPECT_TRUE(logs.has("\ntxpool|ERROR|transaction id = <04"));
}

TEST_F(pool_model, claims_one_claimant_per_outpoint)
{
  env.open();
  tx_memory_pool& p = env.pool();
  const crypto::hash deposit = id_of(0xd0);
  std::lock_guard<std::recursive_mutex> l(tx_pool_test_access::pool_mutex(p));
  log_capture logs("txpool:TRACE");
  EXPECT_FALSE(p.insert_key_images(claim_of({{deposit, 1}, {deposit, 1}}), id_of(1), relay_method::broadcast));
  EXPECT_TRUE(p.stake_claim_snapshot().empty());
  EXPECT_TRUE(p.insert_key_images(claim_of({{deposit, 1}, {deposit, 2}}), id_of(1), relay_method::broadcast));
  EXPECT_FALSE(p.insert_key_images(claim_of({{deposit, 3}, {deposit, 2}}), id_of(2), relay_method::in_block));
  EXPECT_TRUE(p.insert_key_images(claim_of({{deposit, 1}}), id_of(1), relay_method::broadcast));
  EXPECT_TRUE(logs.text().empty());  // claim refusals are silent
  const auto claims = p.stake_claim_snapshot();
  ASSERT_EQ(2u, claims.size());
  // Deposit id, then the index big-endian.
  tx_memory_pool::stake_outpoint key{};
  std::memcpy(key.data(), deposit.data, 32);
  key[39] = 2;
  EXPECT_EQ(id_of(1), claims.at(key));
  const transaction rival = claim_of({{deposit, 2}});
  EXPECT_TRUE(p.have_tx_keyimges_as_spent(rival, id_of(2)));
  EXPECT_FALSE(p.have_tx_keyimges_as_spent(rival, id_of(1)));
  // Removal leaves other claimants' entries.
  EXPECT_TRUE(p.remove_transaction_keyimages(claim_of({{deposit, 1}, {deposit, 2}}), id_of(9)));
  EXPECT_EQ(2u, p.stake_claim_snapshot().size());
  EXPECT_TRUE(p.remove_transaction_keyimages(claim_of({{deposit, 1}, {deposit, 2}}), id_of(1)));
  EXPECT_TRUE(p.stake_claim_snapshot().empty());
  // An empty claim succeeds and enters nothing.
  EXPECT_TRUE(p.insert_key_images(claim_of({}), id_of(5), relay_method::broadcast));
  // A claim with a key input is refused without a trace.
  transaction bad = claim_of({{deposit, 4}});
  bad.vin.push_back(txin_to_key{});
  EXPECT_FALSE(p.insert_key_images(bad, id_of(6), relay_method::broadcast));
  EXPECT_TRUE(p.stake_claim_snapshot().empty());
}

TEST_F(pool_model, outpoint_is_id_then_big_endian_index)
{
  txin_from_stake in;
  std::memset(&in.transaction_id, 0xab, 32);
  in.output_index = 0x0102030405060708ull;
  const auto key = tx_memory_pool::claim_outpoint(in);
  EXPECT_EQ(std::string(32, '\xab') + std::string("\x01\x02\x03\x04\x05\x06\x07\x08", 8),
            std::string(key.begin(), key.end()));
}

TEST_F(pool_model, transient_lists_readd_moves_the_entry)
{
  env.open();
  tx_memory_pool& p = env.pool();
  std::lock_guard<std::recursive_mutex> l(tx_pool_test_access::pool_mutex(p));
  const std::uint64_t t0 = 1700000000;
  env.clock->set_wall_us(t0 * 1000000ull);
  p.add_tx_to_transient_lists(id_of(1), 2.0, 10);
  p.add_tx_to_transient_lists(id_of(2), 3.0, 20);
  EXPECT_EQ(std::time_t(t0), p.added_start_time());
  EXPECT_EQ((std::vector<crypto::hash>{id_of(2), id_of(1)}), fee_order_ids(p));
  env.clock->set_wall_us((t0 + 5) * 1000000ull);
  p.add_tx_to_transient_lists(id_of(1), 4.0, 30);
  EXPECT_EQ((std::vector<crypto::hash>{id_of(1), id_of(2)}), fee_order_ids(p));
  EXPECT_EQ(2u, p.fee_ordered_snapshot().size());
  EXPECT_EQ(std::time_t(t0 + 5), p.added_snapshot().at(id_of(1)));
  EXPECT_EQ(std::time_t(t0), p.added_start_time());
  EXPECT_EQ(std::make_pair(4.0, std::time_t(30)), p.fee_ordered_snapshot().begin()->first);

  log_capture logs("txpool:TRACE");
  auto it = p.find_tx_in_sorted_container(id_of(2));
  p.remove_tx_from_transient_lists(it, id_of(2), true);
  EXPECT_EQ(1u, p.added_snapshot().size());
  ASSERT_EQ(1u, p.removed_snapshot().size());
  EXPECT_TRUE(p.removed_snapshot().begin()->second.is_private);
  // Not found in either list: logged, still recorded as removed.
  p.remove_tx_from_transient_lists(p.find_tx_in_sorted_container(id_of(9)), id_of(9), false);
  EXPECT_TRUE(logs.has("txpool|INFO|Removing tx <09"));
  EXPECT_TRUE(logs.has("from tx pool, but it was not found in the sorted txs container!"));
  EXPECT_TRUE(logs.has("from tx pool, but it was not found in the map of added txs"));
  EXPECT_EQ(2u, p.removed_snapshot().size());
}

TEST_F(pool_model, key_image_sets_of_templates)
{
  std::unordered_set<crypto::key_image> seen;
  const transaction a = v2_spending(builder, {key_image_of(1), key_image_of(2)});
  EXPECT_FALSE(tx_memory_pool::have_key_images(seen, a));
  EXPECT_TRUE(tx_memory_pool::append_key_images(seen, a));
  EXPECT_TRUE(tx_memory_pool::have_key_images(seen, a));
  // A duplicate refuses, keeping what it added before.
  const transaction b = v2_spending(builder, {key_image_of(3), key_image_of(1), key_image_of(4)});
  log_capture logs("txpool:TRACE");
  EXPECT_FALSE(tx_memory_pool::append_key_images(seen, b));
  EXPECT_TRUE(logs.has("internal error: key images pool cache - inserted duplicate image in set: <01"));
  EXPECT_EQ(3u, seen.size());
  // Claims have no key images.
  const transaction c = claim_of({{id_of(1), 0}});
  EXPECT_FALSE(tx_memory_pool::have_key_images(seen, c));
  EXPECT_TRUE(tx_memory_pool::append_key_images(seen, c));
  EXPECT_EQ(3u, seen.size());
}

} // namespace
