// Transactions into the core: size and parse refusals, known transactions, pool
// admission by relay method with the pool events it raises, key-image queries, and
// pool events handed to the manager's listener.
#include <gtest/gtest.h>

#include <thread>

#include "core_test_support.h"
#include "zazorededa_basic/tx_checks.h"
#include "zazorededa_basic/zazorededa_format_utils.h"

using namespace zazorededa;
using namespace core_test;

namespace {

struct event_log
{
  std::mutex m;
  std::vector<std::vector<txpool_event>> batches;
  Blockchain::txpool_notify_t listener()
  {
    return [this](std::vector<txpool_event> events) {
      std::lock_guard<std::mutex> l(m);
      batches.push_back(std::move(events));
    };
  }
};

std::string flags_of(const tx_verification_context& t)
{
  std::string s;
  const std::pair<bool, const char*> all[] = {{t.m_verification_failed, "failed"},
                                              {t.m_verification_impossible, "impossible"},
                                              {t.m_added_to_pool, "added"},
                                              {t.m_double_spend, "double"},
                                              {t.m_invalid_input, "input"},
                                              {t.m_invalid_output, "output"},
                                              {t.m_too_big, "too_big"},
                                              {t.m_fee_too_low, "fee"}};
  for (const auto& f : all)
    if (f.first)
      s += std::string(s.empty() ? "" : ",") + f.second;
  return s;
}

class core_intake : public ::testing::Test
{
protected:
  chain_store_env env;
  test_chain::signed_transaction mined;  // in the chain before the core starts
  recording_protocol peers;
  std::unique_ptr<started_core> core;
  event_log events;

  void SetUp() override
  {
    env.write_chain(81, true);
    auto& txs = env.builder.txs();
    auto in = txs.spendable(env.miner, env.builder.chain().size(), test_chain::tx_builder::kind::ringct);
    ASSERT_GE(in.size(), 3u);
    mined = txs.build_rct({in[0]}, {{txs.account(env.other).address(), 1000000}}, 1000000000);
    test_chain::block_contents with_tx;
    with_tx.real_txs = {mined};
    env.write_blocks(1, with_tx);
    env.write_blocks(2, {});
    core = std::make_unique<started_core>(env, std::vector<std::string>{}, &peers);
    (*core)->get_blockchain_manager().set_txpool_notify(events.listener());
  }

  zazorededa::core& c() { return **core; }

  test_chain::signed_transaction fresh_tx(std::uint64_t amount = 2000000)
  {
    auto& txs = env.builder.txs();
    auto in = txs.spendable(env.miner, env.builder.chain().size(), test_chain::tx_builder::kind::ringct);
    const std::uint64_t fee = 4000 * c().get_blockchain_manager().get_dynamic_base_fee_estimate(0);
    return txs.build_rct({in.at(0)}, {{txs.account(env.other).address(), amount}}, fee);
  }
};

TEST_F(core_intake, blob_size_limit_before_parsing)
{
  log_capture cap("cn:INFO");
  tx_verification_context tvc{};
  tvc.m_double_spend = true; // cleared on entry
  EXPECT_FALSE(c().handle_incoming_tx(blobdata(1000001, 'x'), tvc, relay_method::broadcast, false));
  EXPECT_EQ("failed,too_big", flags_of(tvc));
  EXPECT_EQ(std::vector<std::string>{"cn|INFO|WRONG TRANSACTION BLOB, too big size 1000001, rejected"}, cap.lines());

  cap.clear();
  tvc = tx_verification_context{};
  EXPECT_FALSE(c().handle_incoming_tx(blobdata(1000000, 'x'), tvc, relay_method::broadcast, false));
  EXPECT_EQ("failed", flags_of(tvc));
  // The parser names its own failure first.
  EXPECT_EQ(1u, cap.count("cn|INFO|Incoming transactions failed to parse, rejected"));
  EXPECT_EQ(0u, cap.count("WRONG TRANSACTION BLOB"));
  EXPECT_EQ(0u, c().get_pool_transactions_count(true));
}

TEST_F(core_intake, local_raises_no_event_broadcast_raises_one)
{
  const test_chain::signed_transaction s = fresh_tx();
  log_capture cap("cn:DEBUG");
  tx_verification_context tvc{};
  ASSERT_TRUE(c().handle_incoming_tx(s.blob, tvc, relay_method::local, false)) << cap.text();
  EXPECT_EQ("added", flags_of(tvc));
  EXPECT_EQ(relay_method::local, tvc.m_relay_method);
  EXPECT_TRUE(events.batches.empty());
  std::ostringstream id;
  id << "<" << orvik::to_hex::string(orvik::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(s.hash.data), 32)) << ">";
  EXPECT_EQ(1u, cap.count("cn|DEBUG|tx added to pool: " + id.str()));
  // Held only as local: not public, so the core does not know it yet.
  EXPECT_FALSE(c().pool_has_tx(s.hash));

  // The same transaction as broadcast goes to the pool again and becomes public.
  tvc = tx_verification_context{};
  ASSERT_TRUE(c().handle_incoming_tx(s.blob, tvc, relay_method::broadcast, false));
  EXPECT_EQ(relay_method::broadcast, tvc.m_relay_method);
  ASSERT_EQ(1u, events.batches.size());
  ASSERT_EQ(1u, events.batches[0].size());
  const txpool_event& ev = events.batches[0][0];
  EXPECT_EQ(s.hash, ev.hash);
  EXPECT_EQ(s.blob.size(), ev.blob_size);
  EXPECT_EQ(get_transaction_weight(s.tx, s.blob.size()), ev.weight);
  EXPECT_TRUE(ev.just_broadcast);
  EXPECT_EQ(s.hash, get_transaction_hash(ev.tx));
  EXPECT_TRUE(c().pool_has_tx(s.hash));

  // Known as broadcast: accepted at once, no pool call, no event.
  cap.clear();
  tvc = tx_verification_context{};
  tvc.m_too_big = true;
  EXPECT_TRUE(c().handle_incoming_tx(s.blob, tvc, relay_method::broadcast, false));
  EXPECT_EQ("", flags_of(tvc));
  EXPECT_EQ(relay_method::not_relayed, tvc.m_relay_method);
  EXPECT_EQ(1u, cap.count("cn|DEBUG|tx " + id.str() + " already have transaction in tx_pool"));
  EXPECT_EQ(1u, events.batches.size());

  std::vector<crypto::hash> hashes;
  EXPECT_TRUE(c().get_pool_transaction_hashes(hashes));
  EXPECT_EQ(std::vector<crypto::hash>{s.hash}, hashes);
  blobdata blob;
  EXPECT_TRUE(c().get_pool_transaction(s.hash, blob, relay_category::all));
  EXPECT_EQ(s.blob, blob);
  std::vector<transaction> pool_txs;
  EXPECT_TRUE(c().get_pool_transactions(pool_txs));
  EXPECT_EQ(1u, pool_txs.size());
}

TEST_F(core_intake, transaction_in_the_chain)
{
  log_capture cap("cn:DEBUG,txpool:INFO");
  tx_verification_context tvc{};
  tvc.m_fee_too_low = true;
  EXPECT_TRUE(c().handle_incoming_tx(mined.blob, tvc, relay_method::broadcast, false));
  EXPECT_EQ("", flags_of(tvc));
  EXPECT_TRUE(cap.has(" already have transaction in blockchain")) << cap.text();
  EXPECT_EQ(0u, c().get_pool_transactions_count(true));
  EXPECT_TRUE(events.batches.empty());
}

TEST_F(core_intake, key_images)
{
  const crypto::key_image spent = std::get<txin_to_key>(mined.tx.vin[0]).k_image;
  crypto::key_image unspent = spent;
  unspent.data[0] ^= 1;
  EXPECT_TRUE(c().is_key_image_spent(spent));
  EXPECT_FALSE(c().is_key_image_spent(unspent));

  std::vector<bool> out = {true, true, true, true};
  EXPECT_TRUE(c().are_key_images_spent({}, out));
  EXPECT_TRUE(out.empty());
  EXPECT_TRUE(c().are_key_images_spent({spent, unspent, spent}, out));
  EXPECT_EQ((std::vector<bool>{true, false, true}), out);

  // In the pool: the images of a pool transaction.
  const test_chain::signed_transaction s = fresh_tx();
  tx_verification_context tvc{};
  ASSERT_TRUE(c().handle_incoming_tx(s.blob, tvc, relay_method::broadcast, false));
  const crypto::key_image in_pool = std::get<txin_to_key>(s.tx.vin[0]).k_image;
  out = {true};
  EXPECT_TRUE(c().are_key_images_spent_in_pool({unspent, in_pool}, out));
  EXPECT_EQ((std::vector<bool>{false, true}), out);
}

TEST_F(core_intake, key_image_that_is_no_point)
{
  test_chain::signed_transaction s = fresh_tx();
  auto& in = std::get<txin_to_key>(s.tx.vin[0]);
  std::memset(in.k_image.data, 0xff, 32); // no curve point encodes as this
  s.tx.forget_cached_hashes();
  const blobdata blob = tx_to_blob(s.tx);
  log_capture cap("cn:ERROR");
  tx_verification_context tvc{};
  EXPECT_FALSE(c().handle_incoming_tx(blob, tvc, relay_method::broadcast, false));
  const auto lines = cap.lines();
  ASSERT_EQ(1u, lines.size()) << cap.text();
  EXPECT_EQ(0u, lines[0].rfind("cn|ERROR|Exception at [core::handle_incoming_tx()], what=", 0)) << lines[0];
  // The lock is free: another thread gets through.
  bool other = true;
  std::thread t([&] {
    tx_verification_context t2{};
    other = c().handle_incoming_tx(blobdata(10, 'x'), t2, relay_method::broadcast, false);
  });
  t.join();
  EXPECT_FALSE(other);
}

TEST_F(core_intake, pool_events_for_a_batch)
{
  const test_chain::signed_transaction a = fresh_tx(3000000);
  const test_chain::signed_transaction b = fresh_tx(4000000);
  const std::vector<blobdata> blobs = {a.blob, b.blob};
  const std::vector<crypto::hash> ids = {a.hash, b.hash};
  const std::vector<transaction> txs = {a.tx, b.tx};
  const std::vector<blobdata> three_blobs = {a.blob, b.blob, a.blob};

  c().notify_txpool_event(orvik::to_span(three_blobs), orvik::to_span(ids), orvik::to_span(txs), {true, true});
  c().notify_txpool_event(orvik::to_span(blobs), orvik::to_span(ids), orvik::to_span(txs), {true});
  c().notify_txpool_event(orvik::to_span(blobs), orvik::to_span(ids), orvik::to_span(txs), {false, false});
  c().notify_txpool_event({}, {}, {}, {});
  EXPECT_TRUE(events.batches.empty());

  c().notify_txpool_event(orvik::to_span(blobs), orvik::to_span(ids), orvik::to_span(txs), {true, false});
  ASSERT_EQ(1u, events.batches.size());
  ASSERT_EQ(2u, events.batches[0].size());
  EXPECT_EQ(a.hash, events.batches[0][0].hash);
  EXPECT_TRUE(events.batches[0][0].just_broadcast);
  EXPECT_EQ(b.hash, events.batches[0][1].hash);
  EXPECT_FALSE(events.batches[0][1].just_broadcast);
  EXPECT_EQ(b.blob.size(), events.batches[0][1].blob_size);
  EXPECT_EQ(get_transaction_weight(b.tx, b.blob.size()), events.batches[0][1].weight);
}

TEST_F(core_intake, relayed_batch_with_an_unreadable_blob)
{
  const test_chain::signed_transaction a = fresh_tx(3000000);
  const test_chain::signed_transaction b = fresh_tx(4000000);
  tx_verification_context tvc{};
  ASSERT_TRUE(c().handle_incoming_tx(a.blob, tvc, relay_method::local, false));
  log_capture cap("cn:ERROR");
  const std::vector<blobdata> blobs = {a.blob, "junk", b.blob};
  c().on_transactions_relayed(orvik::to_span(blobs), relay_method::broadcast);
  EXPECT_EQ(1u, cap.count("cn|ERROR|Failed to parse relayed transaction"));
  EXPECT_TRUE(events.batches.empty());
  // The pool did not hear of the relay: the transaction is still only local.
  EXPECT_FALSE(c().pool_has_tx(a.hash));
}

TEST_F(core_intake, relays_public_first_then_private)
{
  const test_chain::signed_transaction local = fresh_tx(3000000);
  const test_chain::signed_transaction broadcast = fresh_tx(4000000);
  const test_chain::signed_transaction quiet = fresh_tx(5000000);
  tx_verification_context tvc{};
  ASSERT_TRUE(c().handle_incoming_tx(quiet.blob, tvc, relay_method::not_relayed, false));
  // Only a transaction that was never relayed: nothing to send.
  env.clock->advance_us(301ull * 1000000);
  EXPECT_TRUE(c().relay_txpool_transactions());
  EXPECT_TRUE(peers.tx_relays.empty());

  tvc = {};
  ASSERT_TRUE(c().handle_incoming_tx(local.blob, tvc, relay_method::local, false));
  tvc = {};
  ASSERT_TRUE(c().handle_incoming_tx(broadcast.blob, tvc, relay_method::broadcast, false));
  // The peer layer sent both once; the pool asks for them again after its delay.
  const std::vector<blobdata> sent_local = {local.blob}, sent_public = {broadcast.blob};
  c().on_transactions_relayed(orvik::to_span(sent_local), relay_method::local);
  c().on_transactions_relayed(orvik::to_span(sent_public), relay_method::broadcast);
  env.clock->advance_us(301ull * 1000000);
  EXPECT_TRUE(c().relay_txpool_transactions());
  ASSERT_EQ(2u, peers.tx_relays.size());
  const auto& pub = peers.tx_relays[0];
  EXPECT_EQ(std::vector<blobdata>{broadcast.blob}, pub.txs);
  EXPECT_EQ(orvik::net_utils::zone::public_, pub.zone);
  EXPECT_EQ(relay_method::broadcast, pub.method);
  EXPECT_EQ(boost::uuids::uuid{}, pub.source);
  EXPECT_EQ("", pub.filler);
  EXPECT_FALSE(pub.fluff);
  const auto& priv = peers.tx_relays[1];
  EXPECT_EQ(std::vector<blobdata>{local.blob}, priv.txs);
  EXPECT_EQ(orvik::net_utils::zone::invalid, priv.zone);
  EXPECT_EQ(relay_method::local, priv.method);

  // With the stub in place the same relay goes nowhere and nothing fails.
  c().set_zazorededa_protocol(nullptr);
  env.clock->advance_us(3600ull * 1000000);
  EXPECT_TRUE(c().relay_txpool_transactions());
  EXPECT_EQ(2u, peers.tx_relays.size());
}

TEST_F(core_intake, relayed_by_broadcast_raises_events_by_the_pool_flags)
{
  const test_chain::signed_transaction local = fresh_tx(3000000);
  const test_chain::signed_transaction broadcast = fresh_tx(4000000);
  tx_verification_context tvc{};
  ASSERT_TRUE(c().handle_incoming_tx(local.blob, tvc, relay_method::local, false));
  tvc = {};
  ASSERT_TRUE(c().handle_incoming_tx(broadcast.blob, tvc, relay_method::broadcast, false));
  events.batches.clear();

  // A relay by a private method updates the pool and raises nothing.
  const std::vector<blobdata> only_local = {local.blob};
  c().on_transactions_relayed(orvik::to_span(only_local), relay_method::local);
  EXPECT_TRUE(events.batches.empty());
  EXPECT_FALSE(c().pool_has_tx(local.hash));

  // Broadcast: the local one became public now, the other one was public already.
  const std::vector<blobdata> both = {local.blob, broadcast.blob};
  c().on_transactions_relayed(orvik::to_span(both), relay_method::broadcast);
  ASSERT_EQ(1u, events.batches.size());
  ASSERT_EQ(2u, events.batches[0].size());
  EXPECT_EQ(local.hash, events.batches[0][0].hash);
  EXPECT_TRUE(events.batches[0][0].just_broadcast);
  EXPECT_EQ(broadcast.hash, events.batches[0][1].hash);
  EXPECT_FALSE(events.batches[0][1].just_broadcast);
  EXPECT_TRUE(c().pool_has_tx(local.hash));

  // An empty relay: nothing parsed, nothing raised.
  c().on_transactions_relayed({}, relay_method::broadcast);
  EXPECT_EQ(1u, events.batches.size());
}

TEST_F(core_intake, pool_views_pass_through)
{
  const test_chain::signed_transaction s = fresh_tx(3000000);
  tx_verification_context tvc{};
  ASSERT_TRUE(c().handle_incoming_tx(s.blob, tvc, relay_method::broadcast, false));

  txpool_stats stats;
  EXPECT_TRUE(c().get_pool_transaction_stats(stats));
  EXPECT_EQ(1u, stats.tx_count);
  EXPECT_EQ(s.fee, stats.fee_total);

  std::vector<std::pair<crypto::hash, tx_memory_pool::tx_details>> details;
  EXPECT_TRUE(c().get_pool_transactions_info({s.hash}, details));
  ASSERT_EQ(1u, details.size());
  EXPECT_EQ(s.hash, details[0].first);

  std::vector<std::pair<crypto::hash, tx_memory_pool::tx_details>> added;
  std::vector<crypto::hash> removed, remaining;
  bool incremental = true;
  EXPECT_TRUE(c().get_pool_info(0, false, 100, added, removed, remaining, incremental));
  EXPECT_FALSE(incremental);
  ASSERT_EQ(1u, added.size());
  EXPECT_EQ(s.hash, added[0].first);

  std::vector<rpc::tx_in_pool> rpc_txs;
  rpc::key_images_with_tx_hashes images;
  EXPECT_TRUE(c().get_pool_for_rpc(rpc_txs, images));
  ASSERT_EQ(1u, rpc_txs.size());
  EXPECT_EQ(s.hash, rpc_txs[0].tx_hash);
  const crypto::key_image ki = std::get<txin_to_key>(s.tx.vin[0]).k_image;
  ASSERT_EQ(1u, images.count(ki));
  EXPECT_EQ(std::vector<crypto::hash>{s.hash}, images[ki]);

  std::vector<tx_info> infos;
  std::vector<spent_key_image_info> spent;
  EXPECT_TRUE(c().get_pool_transactions_and_spent_keys_info(infos, spent));
  EXPECT_EQ(1u, infos.size());
  EXPECT_EQ(1u, spent.size());
  std::vector<tx_backlog_entry> backlog;
  EXPECT_TRUE(c().get_txpool_backlog(backlog));
  EXPECT_EQ(1u, backlog.size());
  std::vector<blobdata> complement;
  EXPECT_TRUE(c().get_txpool_complement({}, complement));
  EXPECT_EQ(std::vector<blobdata>{s.blob}, complement);
  complement.clear();
  EXPECT_TRUE(c().get_txpool_complement({s.hash}, complement));
  EXPECT_TRUE(complement.empty());
  EXPECT_FALSE(c().print_pool(true).empty());
}

} // namespace
