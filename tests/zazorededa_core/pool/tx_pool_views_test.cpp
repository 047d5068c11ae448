// The pool's listings and RPC views over stored records of every relay method: what
// each view shows with and without private data, the statistics and their age
// histogram, the details views and the incremental view; and that a restart after
// relays, takes and sweeps lists the same pool.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "log_capture.h"
#include "orvik/hex.h"
#include "tx_pool_fixture.h"
#include "zazorededa_basic/tx_checks.h"

using namespace zazorededa;
using namespace pool_test;

namespace {

struct stored_tx_pool_views
{
  transaction tx;
  crypto::hash id;
  blobdata blob;
  txpool_tx_meta_t meta;
};

template <typename T> std::string plain(const T& v)
{
  return orvik::to_hex::string({reinterpret_cast<const std::uint8_t*>(&v), sizeof(v)});
}

class pool_views : public ::testing::Test
{
protected:
  pool_env env;
  test_chain::builder txs{env.clock, 51};
  std::map<relay_method, stored_tx_pool_views> by_method;

  void SetUp() override { env.open(); }

  std::uint64_t now() { return env.clock->wall_seconds(); }

  stored_tx_pool_views put(std::vector<crypto::key_image> images, const txpool_tx_meta_t& meta)
  {
    stored_tx_pool_views s{v2_spending(txs, images), {}, {}, meta};
    s.blob = tx_to_blob(s.tx);
    s.id = get_transaction_hash(s.tx);
    env.store_record(s.id, s.blob, s.meta);
    return s;
  }

  // One record per relay method; the local and the in-block one share key image 50.
  void fill_all_methods()
  {
    const relay_method methods[] = {relay_method::not_relayed, relay_method::local,    relay_method::forwarded,
                                    relay_method::embargoed,   relay_method::broadcast, relay_method::in_block};
    std::uint8_t n = 1;
    for (const relay_method m : methods)
    {
      std::vector<crypto::key_image> images{key_image_of(n)};
      if (m == relay_method::local || m == relay_method::in_block)
        images.push_back(key_image_of(50));
      txpool_tx_meta_t meta = make_meta(1000 + n, 5000 * n, now() - 100 * n, m);
      meta.last_relayed_time = now() - 10 * n;
      meta.max_used_block_height = n;
      meta.last_failed_height = m == relay_method::broadcast ? 7 : 0;
      meta.double_spend_seen = m == relay_method::in_block;
      meta.relayed = m == relay_method::in_block;
      by_method[m] = put(images, meta);
      ++n;
    }
    env.reopen();
  }
  void replace_blob(const stored_tx_pool_views& s, const blobdata& blob)
  {
    LockedTXN batch(*env.db);
    env.db->remove_txpool_tx(s.id);
    env.db->add_txpool_tx(s.id, blob, s.meta);
    batch.commit();
  }
  std::vector<crypto::hash> ids(std::initializer_list<relay_method> ms)
  {
    std::vector<crypto::hash> out;
    for (const relay_method m : ms)
      out.push_back(by_method[m].id);
    return out;
  }
  // The store's pool tables as bytes, in key order.
  std::string dump()
  {
    std::string out;
    env.chain().for_all_txpool_txes([&out](const crypto::hash& id, const txpool_tx_meta_t& meta,
                                           const blobdata_ref* blob) {
      out += plain(id) + std::string(reinterpret_cast<const char*>(&meta), sizeof(meta));
      out.append(reinterpret_cast<const char*>(blob->data()), blob->size());
      return true;
    }, true, relay_category::all);
    return out;
  }
};

std::map<std::string, std::vector<std::string>> key_images_of(const std::vector<spent_key_image_info>& v)
{
  std::map<std::string, std::vector<std::string>> out;
  for (const auto& k : v)
  {
    auto ids = k.tx_id_hexes;
    std::sort(ids.begin(), ids.end());
    out[k.key_image_hex] = ids;
  }
  return out;
}

std::string listing_text(const std::vector<tx_info>& v)
{
  std::vector<std::string> rows;
  for (const auto& t : v)
    rows.push_back(t.tx_id_hex + "|" + t.tx_as_json + "|" + std::to_string(t.blob_size) + "|" +
                   std::to_string(t.weight) + "|" + std::to_string(t.fee) + "|" + t.max_used_block_id_hex + "|" +
                   std::to_string(t.max_used_block_height) + "|" + std::to_string(t.kept_by_block) + "|" +
                   std::to_string(t.last_failed_height) + "|" + t.last_failed_id_hex + "|" +
                   std::to_string(t.receive_time) + "|" + std::to_string(t.relayed) + "|" +
                   std::to_string(t.last_relayed_time) + "|" + std::to_string(t.do_not_relay) + "|" +
                   std::to_string(t.double_spend_seen) + "|" + t.blob);
  std::sort(rows.begin(), rows.end());
  std::string out;
  for (const auto& r : rows)
    out += r + "\n";
  return out;
}

TEST_F(pool_views, full_and_restricted_listings)
{
  fill_all_methods();
  tx_memory_pool& p = env.pool();
  std::vector<tx_info> infos;
  std::vector<spent_key_image_info> images;
  EXPECT_TRUE(p.get_transactions_and_spent_keys_info(infos, images, true));
  ASSERT_EQ(6u, infos.size());
  for (const auto& info : infos)
  {
    const auto it = std::find_if(by_method.begin(), by_method.end(),
                                 [&](const auto& e) { return plain(e.second.id) == info.tx_id_hex; });
    ASSERT_NE(by_method.end(), it);
    const stored_tx_pool_views& s = it->second;
    EXPECT_EQ(64u, info.tx_id_hex.size());
    EXPECT_NE(std::string::npos, info.tx_as_json.find("\"version\": 2"));
    EXPECT_EQ(s.blob.size(), info.blob_size);
    EXPECT_EQ(s.blob, info.blob);
    EXPECT_EQ(s.meta.weight, info.weight);
    EXPECT_EQ(s.meta.fee, info.fee);
    EXPECT_EQ(std::string(64, '0'), info.max_used_block_id_hex);
    EXPECT_EQ(s.meta.max_used_block_height, info.max_used_block_height);
    EXPECT_EQ(it->first == relay_method::in_block, info.kept_by_block);
    EXPECT_EQ(s.meta.last_failed_height, info.last_failed_height);
    EXPECT_EQ(s.meta.receive_time, info.receive_time);
    EXPECT_EQ(it->first == relay_method::embargoed ? 0 : s.meta.last_relayed_time, info.last_relayed_time);
    EXPECT_EQ(it->first == relay_method::not_relayed, info.do_not_relay);
    EXPECT_EQ(it->first == relay_method::in_block, info.double_spend_seen);
    EXPECT_EQ(it->first == relay_method::in_block, info.relayed);
  }
  auto all_images = key_images_of(images);
  EXPECT_EQ(7u, all_images.size());
  const auto shared = ids({relay_method::local, relay_method::in_block});
  std::vector<std::string> shared_hex{plain(shared[0]), plain(shared[1])};
  std::sort(shared_hex.begin(), shared_hex.end());
  EXPECT_EQ(shared_hex, all_images[plain(key_image_of(50))]);

  // Restricted: public transactions only, no timing data, key images of public spenders.
  std::vector<tx_info> pub;
  std::vector<spent_key_image_info> pub_images;
  EXPECT_TRUE(p.get_transactions_and_spent_keys_info(pub, pub_images, false));
  ASSERT_EQ(2u, pub.size());
  for (const auto& info : pub)
  {
    EXPECT_TRUE(info.tx_id_hex == plain(by_method[relay_method::broadcast].id) ||
                info.tx_id_hex == plain(by_method[relay_method::in_block].id));
    EXPECT_EQ(0u, info.receive_time);
    EXPECT_EQ(0u, info.last_relayed_time);
  }
  const auto restricted = key_images_of(pub_images);
  EXPECT_EQ(3u, restricted.size());
  EXPECT_EQ(std::vector<std::string>{plain(by_method[relay_method::in_block].id)},
            restricted.at(plain(key_image_of(50))));
  EXPECT_EQ(0u, restricted.count(plain(key_image_of(2))));

  // The lists are appended to.
  EXPECT_TRUE(p.get_transactions_and_spent_keys_info(pub, pub_images, false));
  EXPECT_EQ(4u, pub.size());
  EXPECT_EQ(6u, pub_images.size());

  // A blob that no longer parses drops the transaction but not its key images.
  replace_blob(by_method[relay_method::broadcast], "junk");
  log_capture logs("txpool:ERROR");
  infos.clear();
  images.clear();
  EXPECT_TRUE(p.get_transactions_and_spent_keys_info(infos, images, true));
  EXPECT_EQ(5u, infos.size());
  EXPECT_TRUE(logs.has("txpool|ERROR|Failed to parse tx from txpool"));
  EXPECT_EQ(1u, key_images_of(images).count(plain(key_image_of(5))));
}

TEST_F(pool_views, empty_pool_lists_nothing)
{
  std::vector<tx_info> infos;
  std::vector<spent_key_image_info> images;
  EXPECT_TRUE(env.pool().get_transactions_and_spent_keys_info(infos, images, true));
  EXPECT_TRUE(infos.empty());
  EXPECT_TRUE(images.empty());
  txpool_stats stats;
  env.pool().get_transaction_stats(stats, true);
  EXPECT_EQ(0u, stats.tx_count);
  EXPECT_EQ(0u, stats.weight_median);
  EXPECT_TRUE(stats.histogram.empty());
}

TEST_F(pool_views, statistics_counters)
{
  fill_all_methods();
  txpool_stats all;
  env.pool().get_transaction_stats(all, true);
  EXPECT_EQ(6u, all.tx_count);
  EXPECT_EQ(6u * 1000 + 21, all.weight_total);
  EXPECT_EQ(1001u, all.weight_min);
  EXPECT_EQ(1006u, all.weight_max);
  EXPECT_EQ(1003u, all.weight_median);  // 1003 and 1004: rounded down
  EXPECT_EQ(5000u * 21, all.fee_total);
  EXPECT_EQ(now() - 600, all.oldest);
  EXPECT_EQ(1u, all.failing_count);
  EXPECT_EQ(5u, all.not_relayed_count);
  EXPECT_EQ(1u, all.double_spend_count);
  EXPECT_EQ(0u, all.older_than_10m_count);  // the oldest is exactly 600 s old

  txpool_stats pub;
  env.pool().get_transaction_stats(pub, false);
  EXPECT_EQ(2u, pub.tx_count);
  EXPECT_EQ(2011u, pub.weight_total);
  EXPECT_EQ(now() - 600, pub.oldest);
}

TEST_F(pool_views, one_transaction_has_no_histogram)
{
  put({key_image_of(1)}, make_meta(1234, 10, now() - 700, relay_method::broadcast));
  env.reopen();
  txpool_stats stats;
  stats.histogram_98pc = 77;
  env.pool().get_transaction_stats(stats, false);
  EXPECT_EQ(1u, stats.tx_count);
  EXPECT_EQ(1234u, stats.weight_median);
  EXPECT_EQ(1u, stats.older_than_10m_count);
  EXPECT_TRUE(stats.histogram.empty());
  EXPECT_EQ(77u, stats.histogram_98pc);
}

TEST_F(pool_views, histogram_of_49_spreads_to_the_oldest)
{
  for (std::uint8_t a = 1; a <= 49; ++a)
    put({key_image_of(a, 1)}, make_meta(a, 1, now() - a, relay_method::broadcast));
  env.reopen();
  txpool_stats stats;
  env.pool().get_transaction_stats(stats, false);
  ASSERT_EQ(10u, stats.histogram.size());
  EXPECT_EQ(0u, stats.histogram_98pc);
  // Bin (10 age - 1) / 49: ages 1-4 in bin 0, 45-49 in bin 9.
  EXPECT_EQ(4u, stats.histogram[0].tx_count);
  EXPECT_EQ(1u + 2 + 3 + 4, stats.histogram[0].weight_total);
  EXPECT_EQ(5u, stats.histogram[9].tx_count);
  EXPECT_EQ(45u + 46 + 47 + 48 + 49, stats.histogram[9].weight_total);
  std::uint32_t total = 0;
  for (const auto& h : stats.histogram)
    total += h.tx_count;
  EXPECT_EQ(49u, total);
}

TEST_F(pool_views, histogram_of_50_puts_the_oldest_age_in_the_last_bin)
{
  for (std::uint8_t a = 1; a <= 48; ++a)
    put({key_image_of(a, 1)}, make_meta(a, 1, now() - a, relay_method::broadcast));
  put({key_image_of(100, 1)}, make_meta(500, 1, now() - 50, relay_method::broadcast));
  put({key_image_of(101, 1)}, make_meta(501, 1, now() - 50, relay_method::broadcast));
  env.reopen();
  txpool_stats stats;
  env.pool().get_transaction_stats(stats, false);
  ASSERT_EQ(10u, stats.histogram.size());
  EXPECT_EQ(50u, stats.histogram_98pc);
  EXPECT_EQ(2u, stats.histogram[9].tx_count);
  EXPECT_EQ(1001u, stats.histogram[9].weight_total);
  // Bin (9 age - 1) / 50 below the cut: ages 1-5 in bin 0, 48 in bin 8.
  EXPECT_EQ(5u, stats.histogram[0].tx_count);
  EXPECT_LT(0u, stats.histogram[8].tx_count);
}

TEST_F(pool_views, same_second_counts_as_age_one)
{
  put({key_image_of(1)}, make_meta(10, 1, now(), relay_method::broadcast));
  put({key_image_of(2)}, make_meta(20, 1, now(), relay_method::broadcast));
  env.reopen();
  txpool_stats stats;
  env.pool().get_transaction_stats(stats, false);
  ASSERT_EQ(2u, stats.histogram.size());
  EXPECT_EQ(0u, stats.histogram[0].tx_count);
  EXPECT_EQ(2u, stats.histogram[1].tx_count);
  EXPECT_EQ(30u, stats.histogram[1].weight_total);
}

TEST_F(pool_views, older_than_ten_minutes)
{
  put({key_image_of(1)}, make_meta(10, 1, now() - 601, relay_method::broadcast));
  put({key_image_of(2)}, make_meta(20, 1, now() - 600, relay_method::broadcast));
  env.reopen();
  txpool_stats stats;
  env.pool().get_transaction_stats(stats, false);
  EXPECT_EQ(1u, stats.older_than_10m_count);
}

TEST_F(pool_views, receive_time_after_now_stays_in_the_histogram)
{
  put({key_image_of(1)}, make_meta(10, 1, now() - 100, relay_method::broadcast));
  put({key_image_of(2)}, make_meta(20, 1, now() - 50, relay_method::broadcast));
  put({key_image_of(3)}, make_meta(30, 1, now() + 1000, relay_method::broadcast));
  env.reopen();
  txpool_stats stats;
  env.pool().get_transaction_stats(stats, false);
  ASSERT_EQ(3u, stats.histogram.size());
  EXPECT_EQ(30u, stats.histogram[0].weight_total);  // counted as just received
  EXPECT_EQ(20u, stats.histogram[1].weight_total);
  EXPECT_EQ(10u, stats.histogram[2].weight_total);

  // Only transactions from the future, and enough of them for a cut.
  pool_env later;
  later.open();
  for (std::uint8_t a = 1; a <= 60; ++a)
  {
    transaction tx = v2_spending(txs, {key_image_of(a, 9)});
    later.store_record(get_transaction_hash(tx), tx_to_blob(tx),
                       make_meta(a, 1, later.clock->wall_seconds() + a, relay_method::broadcast));
  }
  later.reopen();
  txpool_stats future;
  later.pool().get_transaction_stats(future, false);
  ASSERT_EQ(10u, future.histogram.size());
  std::uint32_t total = 0;
  for (const auto& h : future.histogram)
    total += h.tx_count;
  EXPECT_EQ(60u, total);
}

TEST_F(pool_views, pool_for_rpc_shows_public_transactions)
{
  fill_all_methods();
  std::vector<rpc::tx_in_pool> infos;
  rpc::key_images_with_tx_hashes images;
  EXPECT_TRUE(env.pool().get_pool_for_rpc(infos, images, false));
  ASSERT_EQ(2u, infos.size());
  for (const auto& info : infos)
  {
    const relay_method m = info.tx_hash == by_method[relay_method::broadcast].id ? relay_method::broadcast
                                                                                 : relay_method::in_block;
    const stored_tx_pool_views& s = by_method[m];
    EXPECT_EQ(s.id, info.tx_hash);
    EXPECT_TRUE(info.tx.cached_hash_valid);
    EXPECT_EQ(s.id, info.tx.cached_hash);
    EXPECT_EQ(s.blob.size(), info.blob_size);
    EXPECT_EQ(s.meta.fee, info.fee);
    EXPECT_EQ(s.meta.last_failed_height, info.last_failed_block_height);
    EXPECT_EQ(0u, info.receive_time);
    EXPECT_EQ(0u, info.last_relayed_time);
    EXPECT_EQ(m == relay_method::in_block, info.kept_by_block);
    EXPECT_EQ(m == relay_method::in_block, info.double_spend_seen);
  }
  EXPECT_EQ(3u, images.size());
  EXPECT_EQ(std::vector<crypto::hash>{by_method[relay_method::in_block].id}, images.at(key_image_of(50)));
  EXPECT_EQ(0u, images.count(key_image_of(2)));

  infos.clear();
  EXPECT_TRUE(env.pool().get_pool_for_rpc(infos, images, true));
  ASSERT_EQ(2u, infos.size());  // still public ones only, now with their times
  for (const auto& info : infos)
    EXPECT_NE(0u, info.receive_time);
}

TEST_F(pool_views, details_of_single_transactions)
{
  fill_all_methods();
  tx_memory_pool& p = env.pool();
  log_capture logs("txpool:DEBUG");
  tx_memory_pool::tx_details d;
  EXPECT_FALSE(p.get_transaction_info(id_of(99), d, true, true));
  EXPECT_TRUE(logs.has("txpool|DEBUG|Failed to find tx in txpool: <" + plain(id_of(99)) + ">")) << logs.text();

  logs.clear();
  const stored_tx_pool_views& local = by_method[relay_method::local];
  EXPECT_FALSE(p.get_transaction_info(local.id, d, false, true));
  EXPECT_FALSE(logs.has("Failed"));

  ASSERT_TRUE(p.get_transaction_info(local.id, d, true, false));
  EXPECT_EQ(local.id, d.tx.cached_hash);
  EXPECT_TRUE(d.tx_blob.empty());
  EXPECT_EQ(local.blob.size(), d.blob_size);
  EXPECT_EQ(local.meta.weight, d.weight);
  EXPECT_EQ(static_cast<std::time_t>(local.meta.receive_time), d.receive_time);
  EXPECT_EQ(static_cast<std::time_t>(local.meta.last_relayed_time), d.last_relayed_time);
  EXPECT_FALSE(d.kept_by_block);

  tx_memory_pool::tx_details e;
  ASSERT_TRUE(p.get_transaction_info(by_method[relay_method::embargoed].id, e, true, true));
  EXPECT_EQ(by_method[relay_method::embargoed].blob, e.tx_blob);
  EXPECT_EQ(0, e.last_relayed_time);

  tx_memory_pool::tx_details b;
  ASSERT_TRUE(p.get_transaction_info(by_method[relay_method::broadcast].id, b, false, false));
  EXPECT_EQ(0, b.receive_time);
  EXPECT_EQ(0, b.last_relayed_time);
  EXPECT_TRUE(b.tx_blob.empty());

  // Several at once: what is missing or private is left out, the order kept.
  std::vector<std::pair<crypto::hash, tx_memory_pool::tx_details>> list(3);
  const std::vector<crypto::hash> asked{by_method[relay_method::in_block].id, id_of(99), local.id,
                                        by_method[relay_method::broadcast].id};
  EXPECT_TRUE(p.get_transactions_info(asked, list, false));
  ASSERT_EQ(2u, list.size());
  EXPECT_EQ(asked[0], list[0].first);
  EXPECT_EQ(asked[3], list[1].first);
  EXPECT_EQ(by_method[relay_method::broadcast].blob, list[1].second.tx_blob);

  replace_blob(by_method[relay_method::broadcast], "junk");
  logs.clear();
  EXPECT_FALSE(p.get_transaction_info(by_method[relay_method::broadcast].id, b, true, true));
  EXPECT_TRUE(logs.has("txpool|ERROR|Failed to parse tx from txpool"));
}

TEST_F(pool_views, whole_pool_when_no_increment_is_possible)
{
  fill_all_methods();
  tx_memory_pool& p = env.pool();
  std::vector<std::pair<crypto::hash, tx_memory_pool::tx_details>> added;
  std::vector<crypto::hash> remaining, removed;
  bool incremental = true;
  log_capture logs("txpool:DEBUG");
  EXPECT_TRUE(p.get_pool_info(0, false, 100, added, remaining, removed, incremental));
  EXPECT_FALSE(incremental);
  EXPECT_TRUE(logs.has("txpool|DEBUG|Giving back the whole pool"));
  EXPECT_EQ(2u, added.size());
  EXPECT_TRUE(remaining.empty());

  // No removal yet: no increment either, whatever the start time.
  EXPECT_TRUE(p.get_pool_info(static_cast<std::time_t>(now() + 5), true, 100, added, remaining, removed,
                              incremental));
  EXPECT_FALSE(incremental);
  EXPECT_EQ(6u, added.size());

  // No room for details: the ids come back to ask for later.
  EXPECT_TRUE(p.get_pool_info(0, true, 0, added, remaining, removed, incremental));
  EXPECT_TRUE(added.empty());
  EXPECT_EQ(6u, remaining.size());
  EXPECT_TRUE(p.get_pool_info(0, true, 4, added, remaining, removed, incremental));
  EXPECT_EQ(4u, added.size());
  EXPECT_EQ(2u, remaining.size());
}

TEST_F(pool_views, incremental_view_of_additions_and_removals)
{
  fill_all_methods();
  tx_memory_pool& p = env.pool();
  const std::time_t t0 = static_cast<std::time_t>(now());
  transaction tx;
  blobdata blob;
  std::size_t weight;
  std::uint64_t fee;
  bool relayed, do_not_relay, double_spend_seen, pruned;
  ASSERT_TRUE(p.take_tx(by_method[relay_method::not_relayed].id, tx, blob, weight, fee, relayed, do_not_relay,
                        double_spend_seen, pruned));
  ASSERT_EQ(t0, p.added_start_time());
  ASSERT_EQ(t0, p.removed_start_time());

  std::vector<std::pair<crypto::hash, tx_memory_pool::tx_details>> added;
  std::vector<crypto::hash> remaining, removed;
  bool incremental = true;
  // Equal to the later start time: not later, so the whole pool.
  EXPECT_TRUE(p.get_pool_info(t0, true, 100, added, remaining, removed, incremental));
  EXPECT_FALSE(incremental);

  env.clock->advance_us(10 * 1000000ull);
  const std::time_t t1 = t0 + 10;
  const crypto::hash local = by_method[relay_method::local].id;
  std::vector<bool> flags;
  p.set_relayed({&local, 1}, relay_method::broadcast, flags);
  ASSERT_EQ(std::vector<bool>{true}, flags);
  ASSERT_TRUE(p.take_tx(by_method[relay_method::forwarded].id, tx, blob, weight, fee, relayed, do_not_relay,
                        double_spend_seen, pruned));
  ASSERT_TRUE(p.take_tx(by_method[relay_method::broadcast].id, tx, blob, weight, fee, relayed, do_not_relay,
                        double_spend_seen, pruned));

  EXPECT_TRUE(p.get_pool_info(t1, false, 100, added, remaining, removed, incremental));
  EXPECT_TRUE(incremental);
  ASSERT_EQ(1u, added.size());
  EXPECT_EQ(local, added[0].first);
  EXPECT_EQ(0, added[0].second.receive_time);
  EXPECT_EQ(std::vector<crypto::hash>{by_method[relay_method::broadcast].id}, removed);

  EXPECT_TRUE(p.get_pool_info(t1, true, 100, added, remaining, removed, incremental));
  EXPECT_TRUE(incremental);
  EXPECT_EQ(ids({relay_method::forwarded, relay_method::broadcast}), removed);

  EXPECT_TRUE(p.get_pool_info(t1, false, 0, added, remaining, removed, incremental));
  EXPECT_TRUE(added.empty());
  EXPECT_EQ(std::vector<crypto::hash>{local}, remaining);

  // Later than everything: nothing new.
  EXPECT_TRUE(p.get_pool_info(t1 + 1, true, 100, added, remaining, removed, incremental));
  EXPECT_TRUE(incremental);
  EXPECT_TRUE(added.empty());
  EXPECT_TRUE(removed.empty());
}

TEST_F(pool_views, restart_after_relays_takes_and_sweeps_lists_the_same_pool)
{
  fill_all_methods();
  tx_memory_pool& p = env.pool();
  std::vector<bool> flags;
  const auto relayed = ids({relay_method::local, relay_method::embargoed});
  p.set_relayed({relayed.data(), relayed.size()}, relay_method::broadcast, flags);
  const crypto::hash fwd = by_method[relay_method::forwarded].id;
  p.set_relayed({&fwd, 1}, relay_method::embargoed, flags);
  std::vector<std::tuple<crypto::hash, blobdata, relay_method>> due;
  env.clock->advance_us(200 * 1000000ull);
  p.get_relayable_transactions(due);
  transaction tx;
  blobdata blob;
  std::size_t weight;
  std::uint64_t fee;
  bool r, dnr, dss, pr;
  ASSERT_TRUE(p.take_tx(by_method[relay_method::broadcast].id, tx, blob, weight, fee, r, dnr, dss, pr));
  // Old enough now for the sweep: the embargoed one (received 400 s before the start);
  // the forwarded one is exactly 3 days old and stays.
  env.clock->advance_us(258700 * 1000000ull);
  EXPECT_TRUE(p.remove_stuck_transactions());
  ASSERT_EQ(4u, p.get_transactions_count(true));
  // Two admissions, then a prune that takes the cheapest per byte out.
  const crypto::hash tip = env.db->top_block_hash();
  for (std::uint64_t fee : {90000000000ull, 20000000000ull})
  {
    transaction t = v2_spending(txs, {key_image_of(std::uint8_t(fee / 10000000000ull), 3)});
    t.rct_signatures.txnFee = fee;
    t.forget_cached_hashes();
    const blobdata b = tx_to_blob(t);
    const crypto::hash id = get_transaction_hash(t);
    tx_pool_test_access::plant_inputs_ok(p, id, env.db->height() - 1, tip);
    tx_verification_context tvc{};
    ASSERT_TRUE(p.add_tx(t, id, b, get_transaction_weight(t, b.size()), tvc, relay_method::broadcast, false, 16, 16));
  }
  ASSERT_EQ(6u, p.get_transactions_count(true));
  const crypto::hash cheapest = std::prev(p.fee_ordered_snapshot().end())->second;
  p.prune(p.get_txpool_weight() - 1);
  ASSERT_FALSE(p.have_tx(cheapest, relay_category::all));
  ASSERT_EQ(5u, p.get_transactions_count(true));

  std::vector<tx_info> before;
  std::vector<spent_key_image_info> before_images;
  p.get_transactions_and_spent_keys_info(before, before_images, true);
  std::vector<crypto::hash> order_before;
  for (const auto& e : p.fee_ordered_snapshot())
    order_before.push_back(e.second);
  const auto images_before = p.key_image_snapshot();
  const std::size_t weight_before = p.get_txpool_weight();
  const std::string dump_before = dump();

  env.reopen();
  tx_memory_pool& q = env.pool();
  std::vector<tx_info> after;
  std::vector<spent_key_image_info> after_images;
  q.get_transactions_and_spent_keys_info(after, after_images, true);
  EXPECT_EQ(listing_text(before), listing_text(after));
  EXPECT_EQ(key_images_of(before_images), key_images_of(after_images));
  std::vector<crypto::hash> order_after;
  for (const auto& e : q.fee_ordered_snapshot())
    order_after.push_back(e.second);
  EXPECT_EQ(order_before, order_after);
  EXPECT_EQ(images_before, q.key_image_snapshot());
  EXPECT_EQ(weight_before, q.get_txpool_weight());
  EXPECT_EQ(dump_before, dump());
  env.close();
  const std::string check = env.schema_check();
  EXPECT_NE(std::string::npos, check.find("txpool_meta 5 records")) << check;
}

} // namespace
