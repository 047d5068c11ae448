// Submission answers a chain cannot give, from the daemon stand-in: each rejection flag,
// a busy daemon, and the light-wallet server. Test-builder spends serve as the payload the
// stand-in never judges; what the real node takes or refuses is sent by the engine's own
// builder in the single-transaction builder suite.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "daemon_standin/standin_server.h"
#include "orvik/hex.h"
#include "orvik/net/http_client.h"
#include "orvik/storages/http_abstract_invoke.h"
#include "rpc/core_rpc_server_commands_defs.h"
#include "support/rpc_client_rig.h"
#include "../support/tx_submit_support.h"
#include "zazorededa_basic/tx_extra.h"
#include "zazorededa_basic/zazorededa_format_utils.h"

// A namespace of its own: the suites compiled in the same unit have helpers of the same names.
namespace tx_submit_cases {

using namespace submit_test;
using namespace rpc_client_test;

namespace
{
const orvik::net_utils::ssl_support_t plain = orvik::net_utils::ssl_support_t::disabled;
constexpr std::uint64_t good_fee = 30000000;

std::string blob_hex(const zazorededa::transaction& tx)
{
  const std::string blob = zazorededa::tx_to_blob(tx);
  return orvik::to_hex::string(
    orvik::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(blob.data()), blob.size()));
}

// The miner's wallet pointed at a daemon (the node or a stand-in).
std::unique_ptr<tools::vivero2> sender(const std::string& daemon, bool light_wallet = false)
{
  std::unique_ptr<tools::vivero2> w = wallet_of(world().txs.account(world().miner), light_wallet);
  w->set_offline(false);
  if (!w->init(daemon, boost::none, "", 0, true, plain))
    throw std::runtime_error("init failed");
  return w;
}

// A fresh spend of the miner's next coinbase to the recipient, owned by the wallet.
struct spend
{
  test_chain::signed_transaction st;
  tools::pending_tx ptx;
  crypto::hash id;
};
spend fresh_spend(tools::vivero2& w, std::uint64_t fee = good_fee, const test_chain::owned_output* input = nullptr)
{
  chain_world& c = world();
  const test_chain::owned_output* in = input ? input : c.next_input();
  const std::vector<test_chain::destination> dests{{c.recipient_address(), in->amount / 4, false}};
  spend s;
  s.st = c.txs.build_rct({in}, dests, fee);
  s.ptx = pending_of(s.st, dests, c.miner_address(), own_inputs(w, s.st));
  s.id = s.st.hash;
  return s;
}

bool spent(tools::vivero2& w, const tools::pending_tx& ptx)
{
  for (std::uint64_t i : ptx.selected_transfers)
    if (!test_view::transfers(w)[i].m_spent)
      return false;
  return !ptx.selected_transfers.empty();
}

bool recorded(tools::vivero2& w, const crypto::hash& id) { return test_view::unconfirmed(w).count(id) != 0; }

template <typename E, typename F> E caught(F&& f)
{
  try
  {
    f();
  }
  catch (const E& e)
  {
    return e;
  }
  throw std::runtime_error("the expected error was not raised");
}
} // namespace

// ---- answers a chain cannot give

namespace
{
struct standin
{
  std::unique_ptr<daemon_standin::standin_server> server;
  standin() : server(new daemon_standin::standin_server({}, {}))
  {
    std::string error;
    if (!server->start(error))
      throw std::runtime_error("stand-in did not start: " + error);
  }
  std::string address() const { return "127.0.0.1:" + std::to_string(server->port()); }
  daemon_standin::scenario& script() { return server->script(); }
};

ps::storage_entry flag(bool v) { return ps::storage_entry(v); }

// Where a send goes: the daemon, or the light-wallet server in its place.
struct submit_path
{
  const char* path;
  bool light_wallet;
};
const submit_path submit_paths[] = {{"/sendrawtransaction", false}, {"/submit_raw_tx", true}};
} // namespace

TEST(commit_tx_standin, every_rejection_flag_names_its_reason)
{
  struct row
  {
    std::vector<const char*> flags;
    std::string reason;
  };
  const std::vector<row> rows = {
    {{"low_mixin"}, "bad ring size"},
    {{"double_spend"}, "double spend"},
    {{"invalid_input"}, "invalid input"},
    {{"invalid_output"}, "invalid output"},
    {{"too_few_outputs"}, "too few outputs"},
    {{"too_big"}, "too big"},
    {{"overspend"}, "overspend"},
    {{"fee_too_low"}, "fee too low"},
    {{"sanity_check_failed"}, "tx sanity check failed"},
    {{"not_relayed"}, "tx was not relayed"},
    {{"fee_too_low", "double_spend"}, "double spend, fee too low"},
    {{"not_relayed", "overspend", "low_mixin"}, "bad ring size, overspend, tx was not relayed"},
    // Received, but no reason of their own.
    {{"tx_extra_too_big", "nonzero_unlock_time"}, ""},
    {{}, ""},
  };
  for (const row& r : rows)
  {
    SCOPED_TRACE(r.reason);
    standin d;
    std::vector<std::pair<std::string, ps::storage_entry>> fields;
    for (const char* f : r.flags)
      fields.emplace_back(f, flag(true));
    fields.emplace_back("reason", ps::storage_entry(std::string("the node's own words")));
    d.script().add_path_reply("/sendrawtransaction", reply(std::move(fields), "Failed"));
    auto w = sender(d.address());
    const spend s = fresh_spend(*w);
    const auto e = caught<tools::error::tx_rejected>([&] { w->commit_tx(s.ptx); });
    EXPECT_EQ(r.reason, e.reason());
    EXPECT_FALSE(recorded(*w, s.id));
    EXPECT_FALSE(spent(*w, s.ptx));
  }
}

TEST(commit_tx_standin, busy_and_accepted_answers)
{
  standin d;
  d.script().add_path_reply("/sendrawtransaction", reply({}, "BUSY"));
  d.script().add_path_reply("/sendrawtransaction", reply({}, "OK"));
  auto w = sender(d.address());
  const spend s = fresh_spend(*w);
  EXPECT_THROW(w->commit_tx(s.ptx), tools::error::daemon_busy);
  EXPECT_FALSE(recorded(*w, s.id));
  w->commit_tx(s.ptx);
  EXPECT_TRUE(recorded(*w, s.id));
  EXPECT_TRUE(spent(*w, s.ptx));

  const auto calls = calls_of(*d.server, "/sendrawtransaction");
  ASSERT_EQ(2u, calls.size());
  EXPECT_EQ(blob_hex(s.ptx.tx), text_of(calls[1].params(), "tx_as_hex"));
  // A flag at its default may be left out; the daemon then reads the default.
  const auto flag_or = [](const ps::section& s, const char* key, bool otherwise) {
    return daemon_standin::find_entry(s, key) ? flag_of(s, key) : otherwise;
  };
  EXPECT_FALSE(flag_or(calls[1].params(), "do_not_relay", false));
  EXPECT_TRUE(flag_or(calls[1].params(), "do_sanity_checks", true));
}

TEST(commit_tx_standin, a_reply_that_is_not_the_daemons_after_the_whole_request_is_a_lost_reply)
{
  struct row
  {
    const char* what;
    int http_status;
    const char* body;
  };
  const std::vector<row> rows = {
    {"a gateway's time-out page", 504, "<html><body>504 Gateway Time-out</body></html>"},
    {"a body that does not parse", 200, "{\"sta"},
    // Read whole, but it says no more of what the daemon did than a cut reply.
    {"an empty status", 200, "{\"status\": \"\"}"},
    {"no status at all", 200, "{}"},
  };
  // The daemon and the light-wallet server alike.
  for (const submit_path& p : submit_paths)
    for (const row& r : rows)
    {
      SCOPED_TRACE(std::string(p.path) + ": " + r.what);
      standin d;
      daemon_standin::scripted_reply foreign;
      foreign.http_status = r.http_status;
      foreign.raw_body = std::string(r.body);
      foreign.content_type = "application/json";
      d.script().add_path_reply(p.path, foreign);
      auto w = sender(d.address(), p.light_wallet);
      const spend s = fresh_spend(*w);
      const auto e = caught<tools::error::submit_reply_lost>([&] { w->commit_tx(s.ptx); });
      EXPECT_EQ(s.id, e.txid());
      EXPECT_EQ(p.path + 1, e.request());
      EXPECT_TRUE(recorded(*w, s.id));
      EXPECT_TRUE(spent(*w, s.ptx));
      crypto::secret_key key;
      std::vector<crypto::secret_key> additional;
      ASSERT_TRUE(w->get_tx_key_cached(s.id, key, additional));
      EXPECT_EQ(0, std::memcmp(&key, &s.ptx.tx_key, sizeof(key)));
      EXPECT_EQ(1u, calls_of(*d.server, p.path).size());
    }
}

TEST(commit_tx_standin, a_request_that_never_left_is_no_connection)
{
  // A port nothing listens on: the request never goes out, so nothing can have been taken.
  std::string closed;
  {
    standin d;
    closed = d.address();
  }
  for (const submit_path& p : submit_paths)
  {
    SCOPED_TRACE(p.path);
    auto w = sender(closed, p.light_wallet);
    const spend s = fresh_spend(*w);
    EXPECT_THROW(w->commit_tx(s.ptx), tools::error::no_connection_to_daemon);
    EXPECT_FALSE(recorded(*w, s.id));
    EXPECT_FALSE(spent(*w, s.ptx));
  }
}

TEST(commit_tx_standin, both_plain_forms_store_the_wallet_before_the_request)
{
  standin d;
  d.script().add_path_reply("/sendrawtransaction", reply({}, "OK"));
  auto w = sender(d.address());
  store_test::temp_dir dir;
  const std::string file = dir.path + "/w";
  // The password the test wallets are made with.
  const orvik::wipeable_string password("s");
  w->store_to(file, password);

  // A folder where the store writes its new cache (full, so nothing can take its place)
  // fails every store, even one that runs as root: a send that stores first never leaves.
  const std::string blocked = file + ".new";
  std::filesystem::create_directories(blocked + "/full");
  const spend s = fresh_spend(*w);
  EXPECT_THROW(w->commit_tx(s.ptx), tools::error::file_save_error);
  EXPECT_THROW(w->commit_tx(std::vector<tools::pending_tx>{s.ptx}), tools::error::file_save_error);
  EXPECT_EQ(0u, calls_of(*d.server, "/sendrawtransaction").size());
  EXPECT_FALSE(recorded(*w, s.id));
  EXPECT_FALSE(spent(*w, s.ptx));
  // Nor does a send with nothing to store its record.
  EXPECT_THROW(w->commit_tx(s.ptx, {}), tools::error::wallet_internal_error);
  EXPECT_EQ(0u, calls_of(*d.server, "/sendrawtransaction").size());
  EXPECT_FALSE(recorded(*w, s.id));

  // The stored file holds what proves the payment.
  std::filesystem::remove_all(blocked);
  w->commit_tx(s.ptx);
  EXPECT_EQ(1u, calls_of(*d.server, "/sendrawtransaction").size());
  // A copy, as the sender still holds its files.
  std::filesystem::copy_file(file, dir.path + "/copy");
  std::filesystem::copy_file(file + ".keys", dir.path + "/copy.keys");
  std::unique_ptr<tools::vivero2> reopened = engine_test::make_engine(zazorededa::MAINNET);
  reopened->load(dir.path + "/copy", password);
  EXPECT_TRUE(recorded(*reopened, s.id));
  crypto::secret_key key;
  std::vector<crypto::secret_key> additional;
  ASSERT_TRUE(reopened->get_tx_key_cached(s.id, key, additional));
  EXPECT_EQ(0, std::memcmp(&key, &s.ptx.tx_key, sizeof(key)));
}

TEST(commit_tx_standin, the_record_is_stored_before_the_request_and_again_after_a_refusal)
{
  standin d;
  d.script().add_path_reply("/sendrawtransaction", reply({{"double_spend", flag(true)}}, "Failed"));
  d.script().add_path_reply("/sendrawtransaction", reply({}, "OK"));
  auto w = sender(d.address());
  const spend s = fresh_spend(*w);
  // What each store would write: whether the send was recorded, and requests made so far.
  std::vector<std::pair<bool, std::size_t>> stores;
  const auto store = [&] {
    stores.emplace_back(recorded(*w, s.id) && spent(*w, s.ptx), calls_of(*d.server, "/sendrawtransaction").size());
  };
  EXPECT_THROW(w->commit_tx(s.ptx, store), tools::error::tx_rejected);
  EXPECT_FALSE(recorded(*w, s.id));
  EXPECT_FALSE(spent(*w, s.ptx));
  EXPECT_EQ((std::vector<std::pair<bool, std::size_t>>{{true, 0}, {false, 1}}), stores);

  stores.clear();
  w->commit_tx(s.ptx, store);
  EXPECT_TRUE(recorded(*w, s.id));
  EXPECT_EQ((std::vector<std::pair<bool, std::size_t>>{{true, 1}}), stores);

  // A record that cannot be stored stops the send before anything leaves.
  const spend t = fresh_spend(*w);
  struct not_stored
  {
  };
  EXPECT_THROW(w->commit_tx(t.ptx, [] { throw not_stored{}; }), not_stored);
  EXPECT_FALSE(recorded(*w, t.id));
  EXPECT_FALSE(spent(*w, t.ptx));
  EXPECT_EQ(2u, calls_of(*d.server, "/sendrawtransaction").size());
}

TEST(commit_tx_standin, a_light_wallet_server_takes_success_or_says_why_not)
{
  standin d;
  d.script().add_path_reply("/submit_raw_tx",
                            reply({{"error", ps::storage_entry(std::string("not today"))}}, "error"));
  d.script().add_path_reply("/submit_raw_tx", reply({}, "success"));
  auto w = sender(d.address(), true);
  const spend s = fresh_spend(*w);
  const auto e = caught<tools::error::tx_rejected>([&] { w->commit_tx(s.ptx); });
  EXPECT_EQ("not today", e.reason());
  EXPECT_FALSE(recorded(*w, s.id));
  w->commit_tx(s.ptx);
  EXPECT_TRUE(recorded(*w, s.id));

  const auto calls = calls_of(*d.server, "/submit_raw_tx");
  ASSERT_EQ(2u, calls.size());
  const auto& keys = world().txs.account(world().miner).keys;
  EXPECT_EQ(blob_hex(s.ptx.tx), text_of(calls[0].params(), "tx"));
  EXPECT_EQ(spend_chain::address_of(spend_chain::miner()), text_of(calls[0].params(), "address"));
  EXPECT_EQ(orvik::to_hex::string(orvik::as_byte_span(keys.m_view_secret_key)), text_of(calls[0].params(), "view_key"));
}

TEST(get_payment_id, from_the_transactions_extra)
{
  chain_world& c = world();
  auto w = wallet_of(c.txs.account(c.miner));
  // Any scalar serves as the transaction key here.
  const crypto::secret_key r = c.stranger.keys.m_spend_secret_key;
  crypto::public_key R;
  ASSERT_TRUE(crypto::secret_key_to_public_key(r, R));
  const crypto::hash8 short_id = {{1, 2, 3, 4, 5, 6, 7, 8}};
  crypto::hash8 encrypted = short_id;
  ASSERT_TRUE(hw::get_device("default").encrypt_payment_id(encrypted, c.recipient_address().m_view_public_key, r));
  ASSERT_NE(0, std::memcmp(encrypted.data, short_id.data, sizeof(short_id.data)));
  crypto::hash long_id{};
  long_id.data[0] = 9;
  long_id.data[31] = 7;
  crypto::hash short_as_long{};
  std::memcpy(short_as_long.data, short_id.data, sizeof(short_id.data));

  const auto with_nonce = [&](const zazorededa::blobdata& nonce) {
    tools::pending_tx p;
    zazorededa::add_tx_pub_key_to_extra(p.tx.extra, R);
    if (!nonce.empty())
      zazorededa::add_extra_nonce_to_tx_extra(p.tx.extra, nonce);
    p.tx_key = r;
    p.construction_data.destinations.push_back(dest(c.recipient_address(), 5));
    return p;
  };
  zazorededa::blobdata encrypted_nonce, long_nonce;
  zazorededa::set_encrypted_payment_id_to_tx_extra_nonce(encrypted_nonce, encrypted);
  zazorededa::set_payment_id_to_tx_extra_nonce(long_nonce, long_id);

  EXPECT_EQ(short_as_long, w->get_payment_id(with_nonce(encrypted_nonce)));
  // Without a destination there is no key to decrypt with.
  auto no_destinations = with_nonce(encrypted_nonce);
  no_destinations.construction_data.destinations.clear();
  EXPECT_EQ(crypto::null_hash, w->get_payment_id(no_destinations));
  EXPECT_EQ(long_id, w->get_payment_id(with_nonce(long_nonce)));
  EXPECT_EQ(crypto::null_hash, w->get_payment_id(with_nonce({})));
  EXPECT_EQ(crypto::null_hash, w->get_payment_id(with_nonce("neither form")));
}

} // namespace tx_submit_cases
