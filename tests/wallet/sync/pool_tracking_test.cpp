// Pool tracking against the scripted stand-in daemon on loopback: the pool listed by
// query or carried as an extent of "/getblocks.bin", the transactions fetched, the pool
// payments dropped, the unconfirmed transfers moved, and the failures.
#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "daemon_standin/standin_server.h"
#include "../support/engine_support.h"
#include "log_capture.h"
#include "manual_chain_clock.h"
#include "orvik/hex.h"
#include "orvik/serialization/keyvalue_serialization.h"
#include "orvik/span.h"
#include "../support/test_view.h"
#include "test_chain_builder.h"
#include "wallet/engine/keys_unlocker.h"
#include "zazorededa_basic/zazorededa_format_utils.h"

using test_view = tools::vivero2::test_view;
using utd_t = tools::unconfirmed_transfer_details;
using pool_txs_t = std::vector<std::tuple<zazorededa::transaction, crypto::hash, bool>>;
using blocks_fast = zazorededa::COMMAND_RPC_GET_BLOCKS_FAST;
using get_txs = zazorededa::COMMAND_RPC_GET_TRANSACTIONS;
using pool_hashes = zazorededa::COMMAND_RPC_GET_TRANSACTION_POOL_HASHES_BIN;

namespace
{
std::string hex_pool_tracking(const crypto::hash& h) { return orvik::to_hex::string(orvik::as_byte_span(h)); }
std::string bracketed(const crypto::hash& h)
{
  std::ostringstream ss;
  ss << h;
  return ss.str();
}

struct pool_tx
{
  zazorededa::transaction tx;
  std::string blob;
  crypto::hash id{};
};

// Version-2 transactions that parse whole and as base, each with its own id.
std::vector<pool_tx> make_pool_txs(std::size_t n)
{
  test_chain::builder b(std::make_shared<manual_chain_clock>());
  std::vector<pool_tx> out;
  for (std::size_t i = 0; i < n; ++i)
  {
    pool_tx p;
    p.tx = b.make_v2_tx(1, 2, 2);
    p.blob = zazorededa::tx_to_blob(p.tx);
    p.id = zazorededa::get_transaction_hash(p.tx);
    out.push_back(std::move(p));
  }
  return out;
}

daemon_standin::scripted_reply json_reply(const std::string& body)
{
  daemon_standin::scripted_reply r;
  r.raw_body = body;
  r.content_type = "application/json";
  return r;
}

template <typename T>
daemon_standin::scripted_reply json_reply_of(const T& res)
{
  return json_reply(orvik::serialization::store_t_to_json(res));
}

daemon_standin::scripted_reply binary_reply_of(const blocks_fast::response& res)
{
  orvik::byte_slice bytes;
  EXPECT_TRUE(orvik::serialization::store_t_to_binary(res, bytes));
  daemon_standin::scripted_reply r;
  r.raw_body = std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  r.content_type = "application/octet-stream";
  return r;
}

pool_hashes::response pool_listing(const std::vector<crypto::hash>& ids, const char* status = "OK")
{
  pool_hashes::response res{};
  res.status = status;
  res.tx_hashes = ids;
  return res;
}

get_txs::entry entry_of(const pool_tx& p, bool in_pool = true, bool double_spend_seen = false)
{
  get_txs::entry e;
  e.tx_hash = hex_pool_tracking(p.id);
  e.as_hex = orvik::to_hex::string(
    orvik::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(p.blob.data()), p.blob.size()));
  e.in_pool = in_pool;
  e.double_spend_seen = double_spend_seen;
  return e;
}

get_txs::response txs_answer(std::vector<get_txs::entry> entries, const char* status = "OK")
{
  get_txs::response res{};
  res.status = status;
  res.txs = std::move(entries);
  return res;
}

tools::pool_payment_details pool_payment(const crypto::hash& txid, std::uint32_t minor, bool dss = false)
{
  tools::pool_payment_details p;
  p.m_pd.m_tx_hash = txid;
  p.m_pd.m_amount = 10 + minor;
  p.m_pd.m_subaddr_index = {0, minor};
  p.m_double_spend_seen = dss;
  return p;
}

struct removal_counter : tools::i_vivero2_callback
{
  std::vector<crypto::hash> removed;
  void on_pool_tx_removed(const crypto::hash& txid) override { removed.push_back(txid); }
};

struct pool_rig : ::testing::Test
{
  std::unique_ptr<daemon_standin::standin_server> server{new daemon_standin::standin_server({}, {})};
  std::unique_ptr<tools::vivero2> w = engine_test::make_engine();
  std::time_t clock = 1700000000;
  removal_counter events;
  std::vector<pool_tx> txs = make_pool_txs(6);

  void SetUp() override
  {
    std::string error;
    ASSERT_TRUE(server->start(error)) << error;
    ASSERT_TRUE(w->init("127.0.0.1:" + std::to_string(server->port()), boost::none, "", 0, true,
                        orvik::net_utils::ssl_support_t::disabled));
    w->set_clock([this]() { return clock; });
    w->callback(&events);
  }
  daemon_standin::scenario& script() { return server->script(); }
  std::vector<daemon_standin::recorded_request> requests(const std::string& target) const
  {
    std::vector<daemon_standin::recorded_request> out;
    for (const auto& r : server->requests())
      if (r.target == target)
        out.push_back(r);
    return out;
  }
  std::vector<std::string> asked_ids() const
  {
    std::vector<std::string> out;
    for (const auto& r : requests("/gettransactions"))
    {
      get_txs::request req{};
      EXPECT_TRUE(orvik::serialization::load_t_from_json(req, r.body));
      EXPECT_TRUE(req.prune);
      EXPECT_FALSE(req.decode_as_json);
      out.insert(out.end(), req.txs_hashes.begin(), req.txs_hashes.end());
    }
    return out;
  }
  void add_unconfirmed(const crypto::hash& txid, utd_t::state_t state, std::uint32_t account = 0,
                       const zazorededa::account_public_address* dest = nullptr, std::uint64_t sent = 1700000000)
  {
    utd_t u;
    u.m_state = state;
    u.m_sent_time = sent;
    u.m_subaddr_account = account;
    if (dest)
    {
      zazorededa::tx_destination_entry d;
      d.addr = *dest;
      d.amount = 5;
      u.m_dests.push_back(d);
    }
    test_view::unconfirmed(*w)[txid] = u;
  }
  std::set<crypto::hash> ids_of(const pool_txs_t& l)
  {
    std::set<crypto::hash> out;
    for (const auto& t : l)
      out.insert(std::get<1>(t));
    return out;
  }
};

zazorededa::account_public_address address_with_spend_key(std::uint8_t n)
{
  zazorededa::account_public_address a{};
  a.m_spend_public_key.data[0] = static_cast<char>(n);
  a.m_spend_public_key.data[1] = 0x7e;
  return a;
}

TEST_F(pool_rig, background_sync_sends_nothing)
{
  test_view::background_syncing(*w) = true;
  pool_txs_t out(3);
  w->update_pool_state(out, true, true);
  EXPECT_TRUE(out.empty());
  EXPECT_TRUE(server->requests().empty());
}

TEST_F(pool_rig, query_path_fetches_only_what_is_new_and_for_us)
{
  // txs[0]: new; txs[1]: already paid us in the pool; txs[2]: seen before, not ours;
  // txs[3]: sent by us to someone else; txs[4]: sent by us to our account 2;
  // txs[5]: a pool payment whose transaction left the pool.
  const auto own_other = address_with_spend_key(1), stranger = address_with_spend_key(2);
  test_view::subaddresses(*w).set(own_other.m_spend_public_key, {2, 4});
  add_unconfirmed(txs[3].id, utd_t::pending, 0, &stranger);
  add_unconfirmed(txs[4].id, utd_t::pending, 0, &own_other);
  test_view::pool_payments(*w).emplace(crypto::hash{}, pool_payment(txs[1].id, 0));
  test_view::pool_payments(*w).emplace(crypto::hash{}, pool_payment(txs[5].id, 1));
  test_view::pool_payments(*w).emplace(crypto::hash{}, pool_payment(txs[5].id, 2));
  test_view::seen_pool_txids(*w)[1].insert(txs[2].id);

  script().add_path_reply("/get_transaction_pool_hashes.bin",
                          json_reply_of(pool_listing({txs[0].id, txs[1].id, txs[2].id, txs[3].id, txs[4].id})));
  script().add_path_reply("/gettransactions",
                          json_reply_of(txs_answer({entry_of(txs[0], true, true), entry_of(txs[4])})));
  // A scope opened by the scan is released by the update.
  test_view::unlock_scope(*w) = std::make_shared<tools::wallet_keys_unlocker>(*w, false, "");
  ASSERT_EQ(1u, w->unlock_scope_count());

  log_capture log("wallet.vivero2:DEBUG");
  pool_txs_t out;
  w->update_pool_state(out, true, true); // no pool time yet: the query path
  EXPECT_EQ(0u, w->unlock_scope_count());
  EXPECT_EQ(1u, requests("/get_transaction_pool_hashes.bin").size());
  EXPECT_TRUE(requests("/getblocks.bin").empty());
  EXPECT_EQ((std::vector<std::string>{hex_pool_tracking(txs[0].id), hex_pool_tracking(txs[4].id)}), asked_ids());
  ASSERT_EQ(2u, out.size());
  EXPECT_EQ(txs[0].id, std::get<1>(out[0]));
  EXPECT_TRUE(std::get<2>(out[0]));
  EXPECT_EQ(txs[4].id, std::get<1>(out[1]));
  EXPECT_FALSE(std::get<2>(out[1]));
  EXPECT_EQ(2u, std::get<0>(out[0]).version);

  // Both pool payments of the departed transaction go, one callback each.
  EXPECT_EQ(1u, test_view::pool_payments(*w).size());
  EXPECT_EQ((std::vector<crypto::hash>{txs[5].id, txs[5].id}), events.removed);
  EXPECT_EQ(utd_t::pending_in_pool, test_view::unconfirmed(*w).at(txs[3].id).m_state);
  EXPECT_TRUE(log.has("Already seen " + bracketed(txs[2].id) + ", and not for us, skipped"));
  EXPECT_TRUE(log.has("wallet.vivero2|INFO|Found new pool tx: " + bracketed(txs[0].id)));
  EXPECT_EQ(1u, log.count("|INFO|We sent that one"));
  EXPECT_TRUE(log.has("Removing " + bracketed(txs[5].id) + " from unconfirmed payments"));
  EXPECT_FALSE(log.has("Found new pool tx: " + bracketed(txs[1].id)));
}

TEST_F(pool_rig, listings_without_a_refresh_drop_nothing)
{
  test_view::pool_payments(*w).emplace(crypto::hash{}, pool_payment(txs[5].id, 1));
  add_unconfirmed(txs[3].id, utd_t::pending, 0, nullptr, 1);
  script().add_path_reply("/get_transaction_pool_hashes.bin", json_reply_of(pool_listing({txs[1].id})));
  test_view::pool_payments(*w).emplace(crypto::hash{}, pool_payment(txs[1].id, 0));
  pool_txs_t out;
  w->update_pool_state(out, false, false);
  EXPECT_TRUE(out.empty());
  EXPECT_EQ(2u, test_view::pool_payments(*w).size());
  EXPECT_TRUE(events.removed.empty());
  EXPECT_EQ(utd_t::pending, test_view::unconfirmed(*w).at(txs[3].id).m_state);
  // Nothing was accepted: no fetch.
  EXPECT_TRUE(requests("/gettransactions").empty());
}

TEST_F(pool_rig, answers_to_gettransactions_that_are_not_used)
{
  struct answer_case
  {
    const char* name;
    std::function<get_txs::response(const std::vector<pool_tx>&)> answer;
    std::set<std::size_t> kept;
    const char* line;
  };
  const answer_case cases[] = {
    {"an entry not asked for", [](const std::vector<pool_tx>& t) {
       return txs_answer({entry_of(t[5]), entry_of(t[1])});
     }, {1}, "|ERROR|Got txid <"},
    {"one entry too few", [](const std::vector<pool_tx>& t) { return txs_answer({entry_of(t[0])}); }, {},
     "|WARNING|Expected 2 out of 2 tx(es), got 1"},
    {"mined meanwhile", [](const std::vector<pool_tx>& t) {
       return txs_answer({entry_of(t[0], false), entry_of(t[1])});
     }, {1}, "|INFO|Transaction from daemon was in pool, but is no more"},
    {"claims another id", [](const std::vector<pool_tx>& t) {
       get_txs::entry bad = entry_of(t[0]);
       bad.tx_hash = hex_pool_tracking(t[1].id);
       return txs_answer({bad, entry_of(t[1])});
     }, {1}, "|WARNING|Failed to parse transaction from daemon"},
    {"bad status", [](const std::vector<pool_tx>& t) {
       return txs_answer({entry_of(t[0]), entry_of(t[1])}, "Failed");
     }, {}, "|WARNING|Error calling gettransactions daemon RPC: r 1, status Failed"},
  };
  for (const auto& c : cases)
  {
    SCOPED_TRACE(c.name);
    test_view::seen_pool_txids(*w)[0].clear();
    script().set_path_reply("/get_transaction_pool_hashes.bin", json_reply_of(pool_listing({txs[0].id, txs[1].id})));
    script().set_path_reply("/gettransactions", json_reply_of(c.answer(txs)));
    log_capture log("wallet.vivero2:INFO");
    pool_txs_t out;
    w->update_pool_state(out, true, false);
    std::set<crypto::hash> wanted;
    for (std::size_t i : c.kept)
      wanted.insert(txs[i].id);
    EXPECT_EQ(wanted, ids_of(out));
    EXPECT_TRUE(log.has(c.line)) << log.text();
  }
  // The refused entry is named.
  script().set_path_reply("/gettransactions", json_reply_of(txs_answer({entry_of(txs[5]), entry_of(txs[1])})));
  log_capture log("wallet.vivero2:ERROR");
  pool_txs_t out;
  w->update_pool_state(out, true, false);
  EXPECT_TRUE(log.has("Got txid " + bracketed(txs[5].id) + " which we did not ask for")) << log.text();
}

TEST_F(pool_rig, incremental_extent)
{
  test_view::pool_time(*w) = 5000;
  test_view::pool_payments(*w).emplace(crypto::hash{}, pool_payment(txs[2].id, 1));
  test_view::pool_payments(*w).emplace(crypto::hash{}, pool_payment(txs[2].id, 2));
  test_view::pool_payments(*w).emplace(crypto::hash{}, pool_payment(txs[3].id, 3));
  add_unconfirmed(txs[4].id, utd_t::pending_in_pool, 0, nullptr, 1); // old, missing from an increment
  add_unconfirmed(txs[1].id, utd_t::pending);

  blocks_fast::response res{};
  res.status = "OK";
  res.daemon_time = 6000;
  res.pool_info_extent = blocks_fast::pool_extent_incremental;
  res.added_pool_txs.push_back({txs[0].id, txs[0].blob, true});
  res.remaining_added_pool_txids = {txs[5].id};
  res.removed_pool_txids = {txs[2].id};
  script().add_path_reply("/getblocks.bin", binary_reply_of(res));
  script().add_path_reply("/gettransactions", json_reply_of(txs_answer({entry_of(txs[5])})));
  pool_txs_t out;
  w->update_pool_state(out, true, true);

  const auto sent = requests("/getblocks.bin");
  ASSERT_EQ(1u, sent.size());
  blocks_fast::request req{};
  ASSERT_TRUE(orvik::serialization::load_t_from_binary(
    req, orvik::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(sent[0].body.data()), sent[0].body.size())));
  EXPECT_EQ(blocks_fast::pool_only, req.requested_info);
  EXPECT_TRUE(req.prune);
  EXPECT_EQ(5000u, req.pool_info_since);
  EXPECT_TRUE(req.block_ids.empty());
  EXPECT_FALSE(req.client.empty());
  EXPECT_TRUE(requests("/get_transaction_pool_hashes.bin").empty());

  EXPECT_EQ(6000u, test_view::pool_time(*w));
  EXPECT_EQ((std::vector<std::string>{hex_pool_tracking(txs[5].id)}), asked_ids());
  ASSERT_EQ(2u, out.size());
  EXPECT_EQ(txs[0].id, std::get<1>(out[0])); // the id comes from the record
  EXPECT_TRUE(std::get<2>(out[0]));
  EXPECT_TRUE(std::get<0>(out[0]).pruned);
  EXPECT_EQ(txs[5].id, std::get<1>(out[1]));
  // Only the reported removal drops payments: both of txs[2], one callback each.
  EXPECT_EQ(1u, test_view::pool_payments(*w).size());
  EXPECT_EQ((std::vector<crypto::hash>{txs[2].id, txs[2].id}), events.removed);
  EXPECT_EQ(utd_t::pending_in_pool, test_view::unconfirmed(*w).at(txs[4].id).m_state);
}

TEST_F(pool_rig, full_extent_and_extent_zero)
{
  test_view::pool_time(*w) = 5000;
  test_view::pool_payments(*w).emplace(crypto::hash{}, pool_payment(txs[2].id, 1));
  test_view::pool_payments(*w).emplace(crypto::hash{}, pool_payment(txs[0].id, 2));
  add_unconfirmed(txs[4].id, utd_t::pending_in_pool, 0, nullptr, clock - 100);

  blocks_fast::response res{};
  res.status = "OK";
  res.daemon_time = 7000;
  res.pool_info_extent = blocks_fast::pool_extent_full;
  res.added_pool_txs.push_back({txs[0].id, txs[0].blob, false});
  res.added_pool_txs.push_back({txs[1].id, txs[1].blob, false});
  script().add_path_reply("/getblocks.bin", binary_reply_of(res));
  pool_txs_t out;
  w->update_pool_state(out, true, true);
  EXPECT_EQ(7000u, test_view::pool_time(*w));
  // The whole pool: what is not in it goes; what paid us already is not handed on.
  EXPECT_EQ((std::vector<crypto::hash>{txs[2].id}), events.removed);
  EXPECT_EQ((std::set<crypto::hash>{txs[1].id}), ids_of(out));
  EXPECT_EQ(utd_t::pending, test_view::unconfirmed(*w).at(txs[4].id).m_state);
  EXPECT_TRUE(requests("/gettransactions").empty());

  // Extent 0: the time moves all the same, then the pool is listed.
  blocks_fast::response none{};
  none.status = "OK";
  none.daemon_time = 8000;
  script().set_path_reply("/getblocks.bin", binary_reply_of(none));
  script().add_path_reply("/get_transaction_pool_hashes.bin", json_reply_of(pool_listing({})));
  w->update_pool_state(out, true, true);
  EXPECT_EQ(8000u, test_view::pool_time(*w));
  EXPECT_EQ(1u, requests("/get_transaction_pool_hashes.bin").size());
  EXPECT_TRUE(out.empty());
}

TEST_F(pool_rig, failures_change_nothing)
{
  test_view::pool_payments(*w).emplace(crypto::hash{}, pool_payment(txs[2].id, 1));
  add_unconfirmed(txs[4].id, utd_t::pending_in_pool, 0, nullptr, 1);
  const auto unchanged = [&]() {
    EXPECT_EQ(1u, test_view::pool_payments(*w).size());
    EXPECT_EQ(utd_t::pending_in_pool, test_view::unconfirmed(*w).at(txs[4].id).m_state);
    EXPECT_TRUE(events.removed.empty());
  };
  pool_txs_t out(2);
  // The pool listing: busy, then another status.
  script().set_path_reply("/get_transaction_pool_hashes.bin", json_reply_of(pool_listing({}, "BUSY")));
  EXPECT_THROW(w->update_pool_state(out, true, true), tools::error::daemon_busy);
  EXPECT_TRUE(out.empty());
  unchanged();
  script().set_path_reply("/get_transaction_pool_hashes.bin", json_reply_of(pool_listing({}, "Failed")));
  EXPECT_THROW(w->update_pool_state(out, true, true), tools::error::get_tx_pool_error);
  unchanged();

  // "/getblocks.bin" with a bad status leaves the pool time.
  test_view::pool_time(*w) = 5000;
  blocks_fast::response bad{};
  bad.status = "Failed";
  bad.daemon_time = 9000;
  script().set_path_reply("/getblocks.bin", binary_reply_of(bad));
  try
  {
    w->update_pool_state(out, true, true);
    ADD_FAILURE() << "no throw";
  }
  catch (const tools::error::get_blocks_error& e)
  {
    EXPECT_EQ("Failed", e.status());
  }
  EXPECT_EQ(5000u, test_view::pool_time(*w));
  unchanged();

  // A blob that does not parse: refused before anything changes, the time moved on.
  blocks_fast::response broken{};
  broken.status = "OK";
  broken.daemon_time = 9100;
  broken.pool_info_extent = blocks_fast::pool_extent_full;
  broken.added_pool_txs.push_back({txs[0].id, txs[0].blob.substr(0, 10), false});
  script().set_path_reply("/getblocks.bin", binary_reply_of(broken));
  test_view::unlock_scope(*w) = std::make_shared<tools::wallet_keys_unlocker>(*w, false, "");
  log_capture log("wallet.vivero2:ERROR");
  try
  {
    w->update_pool_state(out, true, true);
    ADD_FAILURE() << "no throw";
  }
  catch (const tools::error::wallet_internal_error& e)
  {
    EXPECT_NE(std::string::npos, std::string(e.what()).find("Failed to validate transaction base from daemon"));
  }
  EXPECT_TRUE(log.has("!zazorededa::parse_and_validate_tx_base_from_blob(pool_tx.tx_blob, tx)")) << log.text();
  EXPECT_EQ(9100u, test_view::pool_time(*w));
  unchanged();
  test_view::unlock_scope(*w).reset();
}

TEST_F(pool_rig, pool_payments_recorded_and_replaced)
{
  tools::pool_payment_container c;
  const crypto::hash pid{};
  EXPECT_TRUE(tools::vivero2::emplace_or_replace(c, pid, pool_payment(txs[0].id, 1, false)));
  EXPECT_TRUE(tools::vivero2::emplace_or_replace(c, pid, pool_payment(txs[0].id, 2, false)));
  auto again = pool_payment(txs[0].id, 1, true);
  again.m_pd.m_amount = 999;
  EXPECT_FALSE(tools::vivero2::emplace_or_replace(c, pid, again));
  ASSERT_EQ(2u, c.size());
  for (const auto& e : c)
    if (e.second.m_pd.m_subaddr_index.minor == 1)
    {
      EXPECT_EQ(999u, e.second.m_pd.m_amount);
      EXPECT_TRUE(e.second.m_double_spend_seen);
    }
  crypto::hash other_pid{};
  other_pid.data[0] = 1;
  EXPECT_TRUE(tools::vivero2::emplace_or_replace(c, other_pid, pool_payment(txs[0].id, 1)));
  EXPECT_EQ(3u, c.size());

  // Removal of the listed ones, or of all the others.
  auto& mine = test_view::pool_payments(*w);
  mine = c;
  mine.emplace(pid, pool_payment(txs[1].id, 0));
  w->remove_obsolete_pool_txs(std::vector<crypto::hash>{txs[1].id}, false);
  EXPECT_EQ(1u, mine.size());
  EXPECT_EQ(3u, events.removed.size());
  w->remove_obsolete_pool_txs(std::vector<crypto::hash>{txs[1].id}, true);
  EXPECT_TRUE(mine.empty());
}

// A full extent whose remaining transaction could not be fetched: the daemon listed it,
// so its pool payment stays and our transfer counts as in the pool.
TEST_F(pool_rig, full_extent_with_a_failed_fetch_keeps_what_was_listed)
{
  test_view::pool_time(*w) = 5000;
  test_view::pool_payments(*w).emplace(crypto::hash{}, pool_payment(txs[5].id, 1));
  test_view::pool_payments(*w).emplace(crypto::hash{}, pool_payment(txs[2].id, 1));
  add_unconfirmed(txs[4].id, utd_t::pending, 0, nullptr, 1);

  blocks_fast::response res{};
  res.status = "OK";
  res.daemon_time = 7000;
  res.pool_info_extent = blocks_fast::pool_extent_full;
  res.added_pool_txs.push_back({txs[0].id, txs[0].blob, false});
  res.remaining_added_pool_txids = {txs[5].id, txs[4].id};
  script().add_path_reply("/getblocks.bin", binary_reply_of(res));
  script().add_path_reply("/gettransactions", json_reply_of(txs_answer({}, "Failed")));
  pool_txs_t out;
  clock += 1000;
  w->update_pool_state(out, true, true);
  EXPECT_EQ((std::set<crypto::hash>{txs[0].id}), ids_of(out));
  // Only the transaction the daemon no longer lists loses its payment.
  EXPECT_EQ((std::vector<crypto::hash>{txs[2].id}), events.removed);
  ASSERT_EQ(1u, test_view::pool_payments(*w).size());
  EXPECT_EQ(txs[5].id, test_view::pool_payments(*w).begin()->second.m_pd.m_tx_hash);
  EXPECT_EQ(utd_t::pending_in_pool, test_view::unconfirmed(*w).at(txs[4].id).m_state);
}

} // namespace
