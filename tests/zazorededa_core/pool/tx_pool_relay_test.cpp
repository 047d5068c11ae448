// Relay state over a real store: which records a scan hands out and when, the due
// times it writes back, and what recording a relay changes.
#include <gtest/gtest.h>

#include <limits>
#include <set>

#include "log_capture.h"
#include "tx_pool_fixture.h"

using namespace zazorededa;
using namespace pool_test;

namespace {

using relay_list = std::vector<std::tuple<crypto::hash, blobdata, relay_method>>;

class pool_relay : public ::testing::Test
{
protected:
  pool_env env;
  std::uint8_t next_id = 1;

  void SetUp() override { env.open(); }

  std::uint64_t now() { return env.clock->wall_seconds(); }

  // Records written after init: a scan reads the store only.
  crypto::hash put(relay_method m, std::uint64_t receive_time, std::uint64_t last_relayed,
                   std::uint64_t fee = 1000000)
  {
    txpool_tx_meta_t meta = make_meta(1000, fee, receive_time, m);
    meta.last_relayed_time = last_relayed;
    return put_meta(meta);
  }
  crypto::hash put_meta(const txpool_tx_meta_t& meta)
  {
    const crypto::hash id = id_of(next_id, 0x77);
    env.store_record(id, "blob " + std::to_string(next_id), meta);
    ++next_id;
    return id;
  }
  txpool_tx_meta_t meta_of(const crypto::hash& id)
  {
    txpool_tx_meta_t m;
    EXPECT_TRUE(env.chain().get_txpool_tx_meta(id, m));
    return m;
  }
  static std::set<crypto::hash> ids_of(const relay_list& l)
  {
    std::set<crypto::hash> s;
    for (const auto& e : l)
      s.insert(std::get<0>(e));
    return s;
  }
};

TEST_F(pool_relay, delay_grows_with_the_time_between_receipt_and_last_relay)
{
  const std::uint64_t t = now();
  // (seconds from receipt to last relay, delay)
  const std::pair<std::uint64_t, std::uint64_t> delays[] = {
    {0, 300}, {299, 300}, {300, 600}, {14099, 14100}, {14100, 14400}, {50000, 14400}};
  std::set<crypto::hash> due, not_due;
  for (const relay_method m : {relay_method::local, relay_method::broadcast, relay_method::in_block})
    for (const auto& d : delays)
    {
      // Relayed exactly the delay ago: not yet; one second earlier: due.
      not_due.insert(put(m, t - d.second - d.first, t - d.second));
      due.insert(put(m, t - d.second - 1 - d.first, t - d.second - 1));
    }
  // Never relayed (what admission stores): never due, whatever the clock says.
  not_due.insert(put(relay_method::local, t - 1000, std::numeric_limits<std::uint64_t>::max()));
  not_due.insert(put(relay_method::broadcast, t - 100000, std::numeric_limits<std::uint64_t>::max()));

  relay_list out;
  ASSERT_TRUE(env.pool().get_relayable_transactions(out));
  EXPECT_EQ(due, ids_of(out));
  for (const auto& e : out)
    EXPECT_EQ(meta_of(std::get<0>(e)).get_relay_method(), std::get<2>(e));
  for (const auto& id : not_due)
    EXPECT_EQ(0u, ids_of(out).count(id));
  // A hand-out of a local, broadcast or in-block transaction writes nothing back.
  for (const auto& id : due)
    EXPECT_GT(t, meta_of(id).last_relayed_time);
}

TEST_F(pool_relay, forwarded_and_embargoed_are_due_at_their_stored_time)
{
  const std::uint64_t t = now();
  const crypto::hash at_now = put(relay_method::forwarded, t - 50, t);
  const crypto::hash embargo_over = put(relay_method::embargoed, t - 400, t - 1);
  const crypto::hash later = put(relay_method::forwarded, t - 5, t + 70);
  const crypto::hash embargoed_later = put(relay_method::embargoed, t - 5, t + 90);
  const crypto::hash too_old = put(relay_method::forwarded, t - 200000, t - 10);

  relay_list out;
  ASSERT_TRUE(env.pool().get_relayable_transactions(out));
  EXPECT_EQ((std::set<crypto::hash>{at_now, embargo_over}), ids_of(out));
  // Next due at now + delay(old due time, receipt), also for the one too old to hand out.
  EXPECT_EQ(t + 300, meta_of(at_now).last_relayed_time);
  EXPECT_EQ(t + 600, meta_of(embargo_over).last_relayed_time);
  EXPECT_EQ(t + 14400, meta_of(too_old).last_relayed_time);
  EXPECT_EQ(t + 70, meta_of(later).last_relayed_time);
  EXPECT_EQ(t + 90, meta_of(embargoed_later).last_relayed_time);
  // The next scan waits for the earliest pending due time.
  EXPECT_EQ(static_cast<std::time_t>(t + 70), env.pool().next_relay_check());

  // Before then a scan does nothing and leaves the list alone.
  out.assign(1, relay_list::value_type{id_of(200), "kept", relay_method::local});
  env.clock->advance_us(69 * 1000000ull);
  EXPECT_FALSE(env.pool().get_relayable_transactions(out));
  EXPECT_EQ(1u, out.size());
  env.clock->advance_us(1000000);
  out.clear();
  EXPECT_TRUE(env.pool().get_relayable_transactions(out));
  EXPECT_EQ(std::set<crypto::hash>{later}, ids_of(out));
  EXPECT_EQ(t + 70 + 300, meta_of(later).last_relayed_time);
  EXPECT_EQ(static_cast<std::time_t>(t + 90), env.pool().next_relay_check());
}

TEST_F(pool_relay, never_handed_out)
{
  const std::uint64_t t = now();
  put(relay_method::local, t - 1000, t - 900, 0);  // no fee
  txpool_tx_meta_t no_relay = make_meta(1000, 1000, t - 1000, relay_method::local);
  no_relay.last_relayed_time = t - 900;
  no_relay.do_not_relay = 1;
  put_meta(no_relay);
  txpool_tx_meta_t pruned = make_meta(1000, 1000, t - 1000, relay_method::broadcast);
  pruned.last_relayed_time = t - 900;
  pruned.pruned = 1;
  put_meta(pruned);
  put(relay_method::not_relayed, t - 1000, t - 900);
  relay_list out;
  EXPECT_TRUE(env.pool().get_relayable_transactions(out));
  EXPECT_TRUE(out.empty());
  EXPECT_EQ(static_cast<std::time_t>(t + 120), env.pool().next_relay_check());
}

TEST_F(pool_relay, age_limits)
{
  const std::uint64_t t = now();
  const crypto::hash local_edge = put(relay_method::local, t - 129600, t - 20000);
  put(relay_method::local, t - 129601, t - 20000);
  const crypto::hash block_edge = put(relay_method::in_block, t - 302400, t - 20000);
  put(relay_method::in_block, t - 302401, t - 20000);
  put(relay_method::broadcast, t - 129601, t - 20000);
  relay_list out;
  EXPECT_TRUE(env.pool().get_relayable_transactions(out));
  EXPECT_EQ((std::set<crypto::hash>{local_edge, block_edge}), ids_of(out));
}

TEST_F(pool_relay, clock_set_back_keeps_relaying)
{
  const std::uint64_t t = now();
  // Received and relayed "in the future": the clock went back 10 minutes.
  const crypto::hash local = put(relay_method::local, t + 500, t + 600);
  const crypto::hash in_block = put(relay_method::in_block, t + 500, t + 600);
  relay_list out;
  EXPECT_TRUE(env.pool().get_relayable_transactions(out));
  EXPECT_EQ((std::set<crypto::hash>{local, in_block}), ids_of(out));
}

TEST_F(pool_relay, recording_relays)
{
  tx_memory_pool& p = env.pool();
  const std::uint64_t t = now();
  const crypto::hash local = put(relay_method::local, t - 100, std::numeric_limits<std::uint64_t>::max());
  const crypto::hash embargoed = put(relay_method::embargoed, t - 100, t + 30);
  const crypto::hash broadcast = put(relay_method::broadcast, t - 100, t - 90);

  // An empty list: nothing written, the next scan time left alone.
  std::vector<bool> flags{true};
  const std::time_t next = p.next_relay_check();
  p.set_relayed({}, relay_method::broadcast, flags);
  EXPECT_TRUE(flags.empty());
  EXPECT_EQ(next, p.next_relay_check());

  env.clock->advance_us(5 * 1000000ull + 250000);
  const std::uint64_t t2 = t + 5;
  const crypto::hash ids[] = {local, id_of(250), embargoed, broadcast};
  p.set_relayed({ids, 4}, relay_method::broadcast, flags);
  EXPECT_EQ((std::vector<bool>{true, false, true, false}), flags);
  for (const crypto::hash& id : {local, embargoed, broadcast})
  {
    const txpool_tx_meta_t m = meta_of(id);
    EXPECT_EQ(relay_method::broadcast, m.get_relay_method());
    EXPECT_EQ(1, m.relayed);
    EXPECT_EQ(t2, m.last_relayed_time);
    EXPECT_EQ(t - 100, m.receive_time);
  }
  // Listed anew from the second it became public.
  std::set<crypto::hash> listed_now;
  for (const auto& e : p.fee_ordered_snapshot())
    if (e.first.second == static_cast<std::time_t>(t2))
      listed_now.insert(e.second);
  EXPECT_EQ((std::set<crypto::hash>{local, embargoed}), listed_now);
  EXPECT_EQ(static_cast<std::time_t>(t2), p.added_snapshot().at(local));

  // Public already: false again.
  p.set_relayed({ids + 2, 1}, relay_method::broadcast, flags);
  EXPECT_EQ(std::vector<bool>{false}, flags);
  // A lower method keeps the stored one but still records the relay.
  env.clock->advance_us(10 * 1000000ull);
  p.set_relayed({ids + 3, 1}, relay_method::local, flags);
  EXPECT_EQ(std::vector<bool>{false}, flags);
  EXPECT_EQ(relay_method::broadcast, meta_of(broadcast).get_relay_method());
  EXPECT_EQ(t2 + 10, meta_of(broadcast).last_relayed_time);
}

TEST_F(pool_relay, embargo_sets_a_due_time_and_pulls_the_next_scan_in)
{
  tx_memory_pool& p = env.pool();
  const std::uint64_t t = now();
  relay_list out;
  ASSERT_TRUE(p.get_relayable_transactions(out));
  ASSERT_EQ(static_cast<std::time_t>(t + 120), p.next_relay_check());

  std::vector<crypto::hash> ids;
  for (int i = 0; i < 20; ++i)
    ids.push_back(put(relay_method::local, t - 10, std::numeric_limits<std::uint64_t>::max()));
  env.clock->advance_us(999999);  // the end is cut to whole seconds after adding the draw
  std::vector<bool> flags;
  p.set_relayed({ids.data(), ids.size()}, relay_method::embargoed, flags);
  EXPECT_EQ(std::vector<bool>(20, false), flags);
  std::uint64_t earliest = std::numeric_limits<std::uint64_t>::max();
  std::set<std::uint64_t> ends;
  for (const auto& id : ids)
  {
    const txpool_tx_meta_t m = meta_of(id);
    EXPECT_EQ(relay_method::embargoed, m.get_relay_method());
    EXPECT_EQ(1, m.relayed);
    EXPECT_GE(m.last_relayed_time, t);
    earliest = std::min(earliest, m.last_relayed_time);
    ends.insert(m.last_relayed_time);
  }
  EXPECT_LT(1u, ends.size());  // drawn, not one fixed length
  EXPECT_EQ(static_cast<std::time_t>(std::min<std::uint64_t>(earliest, t + 120)), p.next_relay_check());
}

} // namespace
