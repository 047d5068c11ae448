// Pool admission over a real store: the refusals and their flags, the stored record
// bytes for each relay method, re-offers, transactions from blocks, double-spend marks,
// pruning and a restart. Input-check results are planted in the pool's own cache where
// a transaction would need real signatures, so the chain's check is not run for those.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <thread>
#include <unordered_map>
#include <unordered_set>

#include "blockchain_db/db_exceptions.h"
#include "log_capture.h"
#include "tx_pool_fixture.h"
#include "zazorededa_basic/tx_checks.h"

using namespace zazorededa;
using namespace pool_test;


namespace {

constexpr std::uint8_t HF = 16;

struct offer
{
  transaction tx;
  crypto::hash id;
  blobdata blob;
  std::size_t weight;
};

class pool_admission : public ::testing::Test
{
protected:
  pool_env env;
  test_chain::builder txs{env.clock, 21};
  crypto::hash tip{};

  void SetUp() override
  {
    env.open();
    env.add_blocks(3);
    env.reopen();
    tip = env.db->top_block_hash();
  }

  offer make(const std::vector<crypto::key_image>& images, std::uint64_t fee = 10000000000ull,
             std::size_t extra = 0, std::uint64_t unlock = 0)
  {
    transaction tx = v2_spending(txs, images);
    tx.rct_signatures.txnFee = fee;
    tx.extra.assign(extra, 0);
    tx.unlock_time = unlock;
    tx.forget_cached_hashes();
    offer o{tx, {}, tx_to_blob(tx), 0};
    o.id = get_transaction_hash(o.tx);
    o.weight = get_transaction_weight(o.tx, o.blob.size());
    return o;
  }
  // As if the chain had verified the inputs against the current tip.
  void inputs_ok(const offer& o) { tx_pool_test_access::plant_inputs_ok(env.pool(), o.id, 2, tip); }

  bool add(offer& o, tx_verification_context& tvc, relay_method m, bool relayed = false)
  {
    return env.pool().add_tx(o.tx, o.id, o.blob, o.weight, tvc, m, relayed, HF, HF);
  }
  txpool_tx_meta_t meta_of(const crypto::hash& id)
  {
    txpool_tx_meta_t m;
    EXPECT_TRUE(env.chain().get_txpool_tx_meta(id, m));
    return m;
  }
  bool stored(const crypto::hash& id)
  {
    txpool_tx_meta_t m;
    return env.chain().get_txpool_tx_meta(id, m);
  }
};

std::string flags_of(const tx_verification_context& t)
{
  std::string s;
  const std::pair<bool, const char*> all[] = {
    {t.m_verification_failed, "failed"}, {t.m_policy_rejected, "policy"}, {t.m_verification_impossible, "impossible"},
    {t.m_added_to_pool, "added"}, {t.m_bad_ring_size, "ring"}, {t.m_double_spend, "double"},
    {t.m_invalid_input, "input"}, {t.m_invalid_output, "output"}, {t.m_too_big, "big"}, {t.m_overspend, "overspend"},
    {t.m_fee_too_low, "fee"}, {t.m_too_few_outputs, "few"}, {t.m_tx_extra_too_big, "extra"},
    {t.m_nonzero_unlock_time, "unlock"}};
  for (const auto& f : all)
    if (f.first)
      s += std::string(s.empty() ? "" : ",") + f.second;
  return s;
}

TEST_F(pool_admission, new_unrelayed_transaction_record_bytes)
{
  offer o = make({key_image_of(1)});
  inputs_ok(o);
  const std::uint64_t now = env.clock->wall_seconds();
  tx_verification_context tvc{};
  log_capture logs("txpool:INFO");
  ASSERT_TRUE(add(o, tvc, relay_method::not_relayed, true));
  EXPECT_EQ("added", flags_of(tvc));
  EXPECT_EQ(relay_method::not_relayed, tvc.m_relay_method);
  EXPECT_TRUE(logs.has("Transaction added to pool: txid <"));
  const txpool_tx_meta_t m = meta_of(o.id);
  EXPECT_EQ(1, m.do_not_relay);
  EXPECT_EQ(~0ull, m.last_relayed_time);
  EXPECT_EQ(now, m.receive_time);
  EXPECT_EQ(o.weight, m.weight);
  EXPECT_EQ(10000000000ull, m.fee);
  EXPECT_EQ(2u, m.max_used_block_height);
  EXPECT_EQ(tip, m.max_used_block_id);
  EXPECT_EQ(1, m.relayed);
  EXPECT_EQ(0, m.kept_by_block + m.is_local + m.embargoed + m.forwarding + m.double_spend_seen + m.pruned);
  EXPECT_EQ(std::string(76, '\0'), std::string(reinterpret_cast<const char*>(m.padding), 76));
  EXPECT_EQ(o.weight, env.pool().get_txpool_weight());
  EXPECT_EQ(1u, env.pool().fee_ordered_snapshot().size());
  env.close();
  const std::string check = env.schema_check();
  EXPECT_NE(std::string::npos, check.find("txpool_meta 1 records")) << check;
}

TEST_F(pool_admission, relay_methods_of_new_records)
{
  struct row { relay_method offered; std::uint8_t local, embargoed, forwarding; relay_method reported; };
  const row rows[] = {
    {relay_method::local, 1, 0, 0, relay_method::local},
    {relay_method::embargoed, 0, 1, 0, relay_method::embargoed},
    {relay_method::broadcast, 0, 0, 0, relay_method::broadcast},
    {relay_method::forwarded, 0, 0, 1, relay_method::not_relayed},
  };
  std::uint8_t n = 10;
  for (const auto& r : rows)
  {
    offer o = make({key_image_of(n++)});
    inputs_ok(o);
    tx_verification_context tvc{};
    ASSERT_TRUE(add(o, tvc, r.offered));
    EXPECT_EQ(r.reported, tvc.m_relay_method);
    const txpool_tx_meta_t m = meta_of(o.id);
    EXPECT_EQ(r.local, m.is_local);
    EXPECT_EQ(r.embargoed, m.embargoed);
    EXPECT_EQ(r.forwarding, m.forwarding);
    EXPECT_EQ(r.offered, m.get_relay_method());
    if (r.offered == relay_method::forwarded)
    {
      // Due a random number of seconds from now (mean 22), not "never".
      EXPECT_GE(m.last_relayed_time, env.clock->wall_seconds());
      EXPECT_LT(m.last_relayed_time, env.clock->wall_seconds() + 200);
    }
    else
    {
      EXPECT_EQ(~0ull, m.last_relayed_time);
    }
  }
}

TEST_F(pool_admission, reoffers_upgrade_only)
{
  offer o = make({key_image_of(1)});
  inputs_ok(o);
  tx_verification_context tvc{};
  ASSERT_TRUE(add(o, tvc, relay_method::local));
  const txpool_tx_meta_t first = meta_of(o.id);
  const std::uint64_t cookie = env.pool().cookie();

  // local again: success without a write
  env.clock->advance_us(5000000);
  log_capture logs("txpool:INFO");
  tx_verification_context again{};
  ASSERT_TRUE(add(o, again, relay_method::local));
  EXPECT_EQ("", flags_of(again));
  const txpool_tx_meta_t unchanged = meta_of(o.id);
  EXPECT_EQ(0, std::memcmp(&first, &unchanged, sizeof(first)));
  EXPECT_GT(env.pool().cookie(), cookie);
  EXPECT_TRUE(logs.has("Transaction added to pool: txid "));
  EXPECT_EQ(o.weight, env.pool().get_txpool_weight());

  // then broadcast: rewritten with a new receive time, counted once
  tx_verification_context up{};
  ASSERT_TRUE(add(o, up, relay_method::broadcast));
  EXPECT_EQ("", flags_of(up));
  EXPECT_EQ(relay_method::broadcast, up.m_relay_method);
  const txpool_tx_meta_t second = meta_of(o.id);
  EXPECT_EQ(relay_method::broadcast, second.get_relay_method());
  EXPECT_EQ(first.receive_time + 5, second.receive_time);
  EXPECT_EQ(o.weight, env.pool().get_txpool_weight());
  EXPECT_EQ(1u, env.pool().fee_ordered_snapshot().size());

  // a visible transaction offered again is its own double spend, and marks nothing
  tx_verification_context dup{};
  EXPECT_FALSE(add(o, dup, relay_method::broadcast));
  EXPECT_EQ("failed,policy,double", flags_of(dup));
  EXPECT_EQ(0, meta_of(o.id).double_spend_seen);

  // and offered as kept from a block, the index refuses the duplicate
  logs.clear();
  tx_verification_context kept{};
  EXPECT_FALSE(add(o, kept, relay_method::in_block));
  EXPECT_TRUE(logs.has("internal error: try to insert duplicate iterator in key_image set"));
  const txpool_tx_meta_t still = meta_of(o.id);
  EXPECT_EQ(0, std::memcmp(&second, &still, sizeof(second)));
  EXPECT_EQ(o.weight, env.pool().get_txpool_weight());
}

TEST_F(pool_admission, embargoed_again_becomes_broadcast)
{
  offer o = make({key_image_of(1)});
  inputs_ok(o);
  tx_verification_context tvc{};
  ASSERT_TRUE(add(o, tvc, relay_method::embargoed));
  tx_verification_context again{};
  ASSERT_TRUE(add(o, again, relay_method::embargoed));
  EXPECT_EQ(relay_method::broadcast, again.m_relay_method);
  EXPECT_EQ(relay_method::broadcast, meta_of(o.id).get_relay_method());
}

TEST_F(pool_admission, policy_refusals)
{
  struct row { std::size_t extra; std::uint64_t unlock; std::uint64_t fee; const char* flags; const char* log; };
  const row rows[] = {
    {1060, 0, 10000000000ull, "added", nullptr},
    {1061, 0, 10000000000ull, "failed,policy,extra", "transaction tx-extra is too big: 1061 bytes, the limit is: 1060"},
    {0, 5, 10000000000ull, "failed,policy,unlock", "transaction unlock time is not zero: 5"},
    {0, 0, 1, "failed,policy,fee", "transaction fee is not enough: "},
  };
  std::uint8_t n = 40;
  for (const auto& r : rows)
  {
    offer o = make({key_image_of(n++)}, r.fee, r.extra, r.unlock);
    inputs_ok(o);
    log_capture logs("txpool:INFO,verify:INFO");
    tx_verification_context tvc{};
    EXPECT_EQ(std::string(r.flags) == "added", add(o, tvc, relay_method::broadcast));
    EXPECT_EQ(r.flags, flags_of(tvc));
    if (r.log)
    {
      EXPECT_TRUE(logs.has(r.log)) << logs.text();
    }
    EXPECT_EQ(std::string(r.flags) == "added", stored(o.id));
  }
}

TEST_F(pool_admission, timed_out_and_consensus_refusals)
{
  offer o = make({key_image_of(1)});
  inputs_ok(o);
  tx_pool_test_access::time_out(env.pool(), o.id);
  tx_verification_context tvc{};
  EXPECT_FALSE(add(o, tvc, relay_method::broadcast));
  EXPECT_EQ("failed", flags_of(tvc));

  // The non-input checks run unless the caller ran them for this version: an unsigned
  // body fails them.
  offer u = make({key_image_of(2)});
  inputs_ok(u);
  log_capture logs("txpool:INFO");
  tx_verification_context c{};
  EXPECT_FALSE(env.pool().add_tx(u.tx, u.id, u.blob, u.weight, c, relay_method::broadcast, false, HF, 0));
  EXPECT_TRUE(c.m_verification_failed);
  EXPECT_TRUE(logs.has("txpool|INFO|transaction <"));
  EXPECT_TRUE(logs.has("> failed non-input consensus rule checks"));
}

TEST_F(pool_admission, inputs_failing_against_the_chain)
{
  // Not planted: the chain's check runs and fails (rings of 3 at fork 16).
  offer o = make({key_image_of(1)});
  log_capture logs("txpool:INFO");
  tx_verification_context tvc{};
  EXPECT_FALSE(add(o, tvc, relay_method::broadcast));
  EXPECT_EQ("failed,ring,input", flags_of(tvc));
  EXPECT_TRUE(logs.has("txpool|INFO|tx used wrong inputs, rejected"));
  EXPECT_FALSE(stored(o.id));

  // From a block it is kept all the same, with no fee check and no relay method at fee 0.
  offer other = make({key_image_of(1)}, 0);
  offer k = make({key_image_of(1), key_image_of(2)}, 0);
  ASSERT_TRUE(env.pool().have_tx_keyimges_as_spent(k.tx, k.id) == false);
  inputs_ok(other);
  tx_verification_context first{};
  // a pool transaction on key image 1 first, so that the kept one is a seen double spend
  offer holder = make({key_image_of(1)});
  inputs_ok(holder);
  ASSERT_TRUE(add(holder, first, relay_method::broadcast));
  const std::uint64_t now = env.clock->wall_seconds();
  tx_verification_context kv{};
  ASSERT_TRUE(add(k, kv, relay_method::in_block));
  EXPECT_EQ("impossible,added,ring", flags_of(kv));  // the chain check's own flag stays
  EXPECT_EQ(relay_method::not_relayed, kv.m_relay_method);
  const txpool_tx_meta_t m = meta_of(k.id);
  EXPECT_EQ(1, m.kept_by_block);
  EXPECT_EQ(1, m.double_spend_seen);
  EXPECT_EQ(now, m.last_relayed_time);
  EXPECT_EQ(0u, m.max_used_block_height);
  EXPECT_EQ(crypto::hash{}, m.max_used_block_id);
  EXPECT_TRUE(tx_pool_test_access::parsed(env.pool(), k.id));
  EXPECT_EQ(2u, env.pool().key_image_snapshot().at(key_image_of(1)).size());
  EXPECT_EQ(holder.weight + k.weight, env.pool().get_txpool_weight());
}

TEST_F(pool_admission, conflicting_offer_marks_the_pool_spender)
{
  offer a = make({key_image_of(1), key_image_of(2)});
  offer b = make({key_image_of(3)});
  inputs_ok(a);
  inputs_ok(b);
  tx_verification_context t1{}, t2{};
  ASSERT_TRUE(add(a, t1, relay_method::broadcast));
  ASSERT_TRUE(add(b, t2, relay_method::broadcast));
  const std::uint64_t cookie = env.pool().cookie();
  offer rival = make({key_image_of(2)});
  log_capture logs("txpool:TRACE");
  tx_verification_context tr{};
  EXPECT_FALSE(add(rival, tr, relay_method::broadcast));
  EXPECT_EQ("failed,policy,double", flags_of(tr));
  EXPECT_TRUE(logs.has("Transaction with id= <"));
  EXPECT_TRUE(logs.has("> used already spent key images"));
  EXPECT_TRUE(logs.has("Marking <"));
  EXPECT_EQ(1, meta_of(a.id).double_spend_seen);
  EXPECT_EQ(0, meta_of(b.id).double_spend_seen);
  EXPECT_FALSE(stored(rival.id));
  EXPECT_EQ(cookie + 1, env.pool().cookie());
  // Marked already: no second write, no change counted.
  env.pool().mark_double_spend(rival.tx);
  EXPECT_EQ(cookie + 1, env.pool().cookie());
  // No conflict at all, or no inputs: nothing changes.
  env.pool().mark_double_spend(make({key_image_of(99)}).tx);
  transaction empty = rival.tx;
  empty.vin.clear();
  env.pool().mark_double_spend(empty);
  EXPECT_EQ(cookie + 1, env.pool().cookie());
}

TEST_F(pool_admission, pruning_takes_the_cheapest_latest_never_first_never_kept)
{
  std::vector<offer> offers;
  // fee per byte: 3 high, then two equal lows received in order
  offers.push_back(make({key_image_of(1)}, 30000000000ull));
  offers.push_back(make({key_image_of(2)}, 20000000000ull));
  offers.push_back(make({key_image_of(3)}, 20000000000ull));
  std::size_t total = 0;
  for (auto& o : offers)
  {
    inputs_ok(o);
    env.clock->advance_us(1000000);
    tx_verification_context tvc{};
    ASSERT_TRUE(add(o, tvc, relay_method::broadcast));
    total += o.weight;
  }
  log_capture logs("txpool:INFO");
  env.pool().prune(total - 1);
  EXPECT_TRUE(stored(offers[0].id));
  EXPECT_TRUE(stored(offers[1].id));
  EXPECT_FALSE(stored(offers[2].id));  // equal fee: the most recent goes
  EXPECT_TRUE(logs.has("Pruning tx <"));
  EXPECT_TRUE(logs.has("Pruned tx <"));
  EXPECT_EQ(total - offers[2].weight, env.pool().get_txpool_weight());
  EXPECT_EQ(0u, env.pool().key_image_snapshot().count(key_image_of(3)));
  ASSERT_EQ(1u, env.pool().removed_snapshot().size());
  EXPECT_EQ(offers[2].id, env.pool().removed_snapshot().begin()->second.txid);

  // A kept cheapest one is skipped; the first is never pruned: the weight stays above.
  offer k = make({key_image_of(4)}, 1);
  tx_verification_context kv{};
  ASSERT_TRUE(add(k, kv, relay_method::in_block));
  logs.clear();
  const std::uint64_t cookie = env.pool().cookie();
  env.pool().prune(1);
  EXPECT_TRUE(stored(k.id));
  EXPECT_TRUE(stored(offers[0].id));
  EXPECT_FALSE(stored(offers[1].id));
  EXPECT_TRUE(logs.has("Pool weight after pruning is larger than limit: "));
  const std::uint64_t after = env.pool().cookie();
  EXPECT_GT(after, cookie);

  // A target already met changes nothing and says nothing.
  logs.clear();
  env.pool().prune(1u << 30);
  EXPECT_EQ(after, env.pool().cookie());
  EXPECT_EQ("", logs.text());
}

TEST_F(pool_admission, restart_gives_the_same_pool)
{
  std::vector<offer> offers;
  const relay_method methods[] = {relay_method::local, relay_method::broadcast, relay_method::embargoed,
                                  relay_method::not_relayed, relay_method::forwarded};
  for (int i = 0; i < 5; ++i)
  {
    offers.push_back(make({key_image_of(std::uint8_t(60 + i))}, 10000000000ull + 1000000000ull * i));
    inputs_ok(offers.back());
    tx_verification_context tvc{};
    ASSERT_TRUE(add(offers.back(), tvc, methods[i]));
  }
  offer k = make({key_image_of(60)}, 0);
  tx_verification_context kv{};
  ASSERT_TRUE(add(k, kv, relay_method::in_block));
  env.pool().prune(offers[0].weight * 4);

  const auto order = env.pool().fee_ordered_snapshot();
  const auto images = env.pool().key_image_snapshot();
  const std::size_t weight = env.pool().get_txpool_weight();
  std::map<crypto::hash, std::string> records;
  env.chain().for_all_txpool_txes([&](const crypto::hash& id, const txpool_tx_meta_t& m, const blobdata_ref*) {
    records[id] = std::string(reinterpret_cast<const char*>(&m), sizeof(m));
    return true;
  }, false, relay_category::all);
  env.reopen();
  EXPECT_EQ(order, env.pool().fee_ordered_snapshot());
  EXPECT_EQ(images, env.pool().key_image_snapshot());
  EXPECT_EQ(weight, env.pool().get_txpool_weight());
  std::map<crypto::hash, std::string> after;
  env.chain().for_all_txpool_txes([&](const crypto::hash& id, const txpool_tx_meta_t& m, const blobdata_ref*) {
    after[id] = std::string(reinterpret_cast<const char*>(&m), sizeof(m));
    return true;
  }, false, relay_category::all);
  EXPECT_EQ(records, after);
  env.close();
  const std::string check = env.schema_check();
  EXPECT_NE(std::string::npos, check.find("schema ok")) << check;
  EXPECT_NE(std::string::npos, check.find("txpool_meta " + std::to_string(records.size()) + " records")) << check;
}

TEST_F(pool_admission, eight_threads_offering_at_once)
{
  std::vector<offer> offers;
  for (int i = 0; i < 64; ++i)
  {
    // Pairs share a key image: exactly one of each pair gets in.
    offers.push_back(make({key_image_of(std::uint8_t(100 + i / 2), 7)}, 10000000000ull + i));
    inputs_ok(offers.back());
  }
  std::atomic<int> admitted{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&offers, &admitted, this, t] {
      for (int i = t; i < 64; i += 8)
      {
        tx_verification_context tvc{};
        offer& o = offers[i];  // its partner i ^ 1 is another thread's
        transaction copy = o.tx;
        if (env.pool().add_tx(copy, o.id, o.blob, o.weight, tvc, relay_method::broadcast, false, HF, HF))
          ++admitted;
      }
    });
  for (auto& t : threads)
    t.join();
  EXPECT_EQ(32, admitted.load());
  EXPECT_EQ(32u, env.pool().fee_ordered_snapshot().size());
  EXPECT_EQ(32u, env.pool().key_image_snapshot().size());
  EXPECT_EQ(32u, env.chain().get_txpool_tx_count(true));
}

TEST_F(pool_admission, pruning_that_ends_early_keeps_store_and_memory_agreeing)
{
  offer best = make({key_image_of(1)}, 40000000000ull);
  offer cheapest = make({key_image_of(2)}, 10000000000ull);
  for (offer* o : {&best, &cheapest})
  {
    inputs_ok(*o);
    tx_verification_context tvc{};
    ASSERT_TRUE(add(*o, tvc, relay_method::broadcast));
  }
  // A record between them whose blob no longer parses ends the pass when reached.
  const crypto::hash damaged = id_of(0xdd);
  env.store_record(damaged, "\x02\xff", make_meta(best.weight, 20000000000ull / 1000 * best.weight / 1000, 1,
                                                 relay_method::broadcast));
  {
    std::lock_guard<std::recursive_mutex> l(tx_pool_test_access::pool_mutex(env.pool()));
    env.pool().add_tx_to_transient_lists(damaged, 20000000000.0 / double(best.weight), 1);
  }
  log_capture logs("txpool:INFO");
  const std::uint64_t cookie = env.pool().cookie();
  env.pool().prune(1);
  EXPECT_TRUE(logs.has("Pruned tx <"));
  EXPECT_TRUE(logs.has("txpool|ERROR|Failed to parse tx from txpool"));
  EXPECT_FALSE(logs.has("Pool weight after pruning is larger than limit"));
  // A pass that ended early is no change of its own: only the one removal counts (once,
  // when its key images go), although what it removed stays removed.
  EXPECT_EQ(cookie + 1, env.pool().cookie());
  // The cheapest went from memory and from the store alike.
  EXPECT_FALSE(stored(cheapest.id));
  EXPECT_EQ(0u, env.pool().key_image_snapshot().count(key_image_of(2)));
  env.reopen();
  EXPECT_FALSE(stored(cheapest.id));
  EXPECT_EQ(0u, env.pool().key_image_snapshot().count(key_image_of(2)));
  EXPECT_TRUE(stored(best.id));
}

// A store write that fails during admission leaves the pool as it was, in memory and in
// the store, on each way in: a new transaction, a re-offer that rewrites its record, and
// a transaction kept from a block.
TEST_F(pool_admission, a_failed_store_write_leaves_the_pool_unchanged)
{
  env.count_store_calls();
  env.reopen();
  ASSERT_NE(nullptr, env.counted);
  // Shared with the hook, which the store keeps until the fixture closes after this body.
  const auto fail_writes_flag = std::make_shared<bool>(false);
  bool& fail_writes = *fail_writes_flag;
  env.counted->before_call = [fail_writes_flag](const std::string& op) {
    if (*fail_writes_flag && op == "add_txpool_tx")
      throw DB_ERROR("injected pool record write failure");
  };

  offer local = make({key_image_of(1)});
  inputs_ok(local);
  tx_verification_context first{};
  ASSERT_TRUE(add(local, first, relay_method::local));

  struct picture
  {
    tx_memory_pool::sorted_tx_container order;
    std::unordered_map<crypto::hash, std::time_t> added;
    std::unordered_map<crypto::key_image, std::unordered_set<crypto::hash>> images;
    std::size_t weight;
    std::map<std::string, std::string> stored;
    bool operator==(const picture& o) const
    {
      return order == o.order && added == o.added && images == o.images && weight == o.weight && stored == o.stored;
    }
  };
  const auto take_picture = [this] {
    picture p{env.pool().fee_ordered_snapshot(), env.pool().added_snapshot(), env.pool().key_image_snapshot(),
              env.pool().get_txpool_weight(), {}};
    env.chain().for_all_txpool_txes([&p](const crypto::hash& id, const txpool_tx_meta_t& meta,
                                         const blobdata_ref* blob) {
      p.stored[std::string(id.data, sizeof(id.data))] =
        std::string(reinterpret_cast<const char*>(&meta), sizeof(meta)) + std::string(blob->data(), blob->size());
      return true;
    }, true, relay_category::all);
    return p;
  };

  offer fresh = make({key_image_of(2)});
  inputs_ok(fresh);
  offer from_block = make({key_image_of(3)}, 0); // inputs not planted: kept as unverifiable
  struct attempt
  {
    const char* what;
    offer* o;
    relay_method method;
  };
  const attempt attempts[] = {{"new transaction", &fresh, relay_method::broadcast},
                              {"re-offer that rewrites the record", &local, relay_method::broadcast},
                              {"kept from a block", &from_block, relay_method::in_block}};
  for (const attempt& a : attempts)
  {
    const picture before = take_picture();
    fail_writes = true;
    tx_verification_context tvc{};
    EXPECT_FALSE(add(*a.o, tvc, a.method)) << a.what;
    fail_writes = false;
    EXPECT_TRUE(take_picture() == before) << a.what;
    EXPECT_EQ("", chain_pool_test::pool_memory_mismatch(env.pool(), env.chain())) << a.what;
  }
  // Without the failure each goes in.
  for (const attempt& a : attempts)
  {
    tx_verification_context tvc{};
    EXPECT_TRUE(add(*a.o, tvc, a.method)) << a.what;
  }
  EXPECT_EQ(3u, env.chain().get_txpool_tx_count(true));
  EXPECT_EQ("", chain_pool_test::pool_memory_mismatch(env.pool(), env.chain()));
}

} // namespace
