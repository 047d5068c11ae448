// Message signatures, transaction keys and the proofs made from them, against the test node
// on a copy of the spendable chain: fresh transactions of the test builder are submitted
// to the node and mined, and wallets without the prover's keys check what the prover
// shows. Expected values come from the builder (what it paid) and from an independent
// Python model of the texts and the curve (tests/wallet/proof_model.py).
#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "../support/test_view.h"
#include "command_output.h"
#include "common/base58.h"
#include "daemon_standin/standin_server.h"
#include "device/cold_tx_keys.hpp"
#include "device/device_default.hpp"
#include "ledger_sim/ledger_sim.hpp"
#include "orvik/hex.h"
#include "orvik/net/http_client.h"
#include "orvik/storages/http_abstract_invoke.h"
#include "ringct/rctOps.h"
#include "rpc/core_rpc_server_commands_defs.h"
#include "support/rpc_client_rig.h"
#include "test_paths.h"
#include "../support/tx_submit_support.h"
#include "wallet/engine/keys_unlocker.h"
#include "wallet/exchange/exchange_records.h"
#include "wallet/proofs/message_hash.h"
#include "wallet/proofs/reserve_proof_text.h"
#include "zazorededa_basic/tx_extra.h"
#include "zazorededa_basic/zazorededa_basic_impl.h"
#include "zazorededa_basic/zazorededa_format_utils.h"

using namespace submit_test;
using test_view = tools::vivero2::test_view;

namespace
{
constexpr std::uint64_t test_fee = 30000000;
const orvik::net_utils::ssl_support_t plain = orvik::net_utils::ssl_support_t::disabled;

template <typename T> std::string hex_of(const T& pod) { return orvik::to_hex::string(orvik::as_byte_span(pod)); }
std::string hex_text(const std::string& s)
{
  return orvik::to_hex::string(
    orvik::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(s.data()), s.size()));
}

template <typename F> std::string error_of(F&& f)
{
  try
  {
    f();
  }
  catch (const std::exception& e)
  {
    return e.what();
  }
  return "";
}

// Runs f with the wallet's secret keys readable, as the shell does around signing.
template <typename F> auto unlocked(tools::vivero2& w, F&& f)
{
  tools::wallet_keys_unlocker scope(w, true, orvik::wipeable_string("s"));
  return f();
}

// One JSON object per case for the model; its output lines, one per case.
std::vector<std::string> model(const std::vector<std::string>& cases, const std::string& folder)
{
  const std::string file = folder + "/model_cases.json";
  {
    std::ofstream out(file);
    out << "[";
    for (std::size_t i = 0; i < cases.size(); ++i)
      out << (i ? ",\n" : "") << cases[i];
    out << "]\n";
  }
  return test_support::command_output_lines("/usr/bin/python3 " + test_paths::source("tests/wallet/proof_model.py") +
                                            " " + file + " 2>&1");
}

std::string q(const std::string& s) { return "\"" + s + "\""; }

std::string joined(const std::vector<std::string>& lines)
{
  std::string out;
  for (const std::string& l : lines)
    out += l + "\n";
  return out;
}

// A wallet connected to the test node.
std::unique_ptr<tools::vivero2> online(const test_chain::test_account& account)
{
  std::unique_ptr<tools::vivero2> w = wallet_of(account);
  w->set_offline(false);
  if (!w->init(world().node.address(), boost::none, "", 0, true, plain))
    throw std::runtime_error("init failed");
  return w;
}

// Submits a transaction straight to the node.
void submit(const test_chain::signed_transaction& st)
{
  orvik::net_utils::http::http_simple_client http;
  http.set_server("127.0.0.1", std::to_string(world().node.port()), boost::none, plain);
  zazorededa::COMMAND_RPC_SEND_RAW_TX::request req{};
  zazorededa::COMMAND_RPC_SEND_RAW_TX::response res{};
  req.tx_as_hex = hex_text(st.blob);
  if (!orvik::net_utils::invoke_http_json("/sendrawtransaction", req, res, http, std::chrono::seconds(60)) ||
      res.status != "OK")
    throw std::runtime_error("the node refused a test transaction: " + res.status + " " + res.reason);
}

void mine(std::uint64_t n) { world().node.mine_blocks(n, spend_chain::address_of(spend_chain::miner())); }

// The three shapes of payment, submitted and mined once: to the recipient's address, to a
// subaddress alone (key r·D), and to a subaddress beside the address (additional keys,
// three outputs with the change); and one left in the pool.
struct mined_txs
{
  test_chain::signed_transaction to_address, to_subaddress, mixed, pooled;
  std::uint64_t paid_address = 0, paid_subaddress = 0, mixed_sub = 0, mixed_main = 0, paid_pooled = 0;
  std::uint64_t mined_at = 0;
  mined_txs()
  {
    chain_world& w = world();
    const auto* a = w.next_input();
    paid_address = a->amount / 3;
    to_address = w.txs.build_rct({a}, {{w.recipient_address(), paid_address, false}}, test_fee);
    const auto* b = w.next_input();
    paid_subaddress = b->amount / 5;
    to_subaddress = w.txs.build_rct({b}, {{w.recipient_subaddress(1), paid_subaddress, true}}, test_fee);
    const auto* c = w.next_input();
    mixed_sub = c->amount / 7;
    mixed_main = c->amount / 9;
    mixed = w.txs.build_rct(
      {c}, {{w.recipient_subaddress(2), mixed_sub, true}, {w.recipient_address(), mixed_main, false}}, test_fee);
    for (const auto* st : {&to_address, &to_subaddress, &mixed})
      submit(*st);
    mined_at = w.node.height();
    mine(1);
    const auto* d = w.next_input();
    paid_pooled = d->amount / 4;
    pooled = w.txs.build_rct({d}, {{w.recipient_address(), paid_pooled, false}}, test_fee);
    submit(pooled);
  }
};

mined_txs& mined()
{
  static mined_txs m;
  return m;
}

test_chain::test_account stranger() { return world().stranger; }
test_chain::test_account signer() { return test_chain::test_account::from_seed(0x7369676e65723031ull); }
tools::vivero2& signing_wallet()
{
  static std::unique_ptr<tools::vivero2> w = wallet_of(signer());
  return *w;
}
std::string temp_folder()
{
  static store_test::temp_dir dir;
  return dir.path;
}
} // namespace

// ---- message signatures

TEST(message_signatures, hashes_and_texts_agree_with_the_model)
{
  tools::vivero2& signing = signing_wallet();
  tools::wallet_keys_unlocker scope(signing, true, orvik::wipeable_string("s"));
  tools::vivero2& w = signing_wallet();
  const zazorededa::account_keys& keys = w.get_account().get_keys();
  const zazorededa::account_public_address& a = keys.m_account_address;
  const zazorededa::account_public_address sub = w.get_account().get_device().get_subaddress(keys, {0, 3});
  std::vector<std::string> cases;
  std::vector<std::string> expected;
  for (std::size_t size : {0, 127, 128, 300})
    for (std::uint8_t mode : {0, 1})
    {
      const std::string message(size, static_cast<char>('a' + size % 26));
      cases.push_back("{\"op\": \"message_hash\", \"message\": " + q(hex_text(message)) +
                      ", \"spend\": " + q(hex_of(a.m_spend_public_key)) + ", \"view\": " +
                      q(hex_of(a.m_view_public_key)) + ", \"mode\": " + std::to_string(mode) + "}");
      expected.push_back(hex_of(tools::get_message_hash(message, a.m_spend_public_key, a.m_view_public_key, mode)));
    }
  // Our texts, checked by the model: spend and view keys of the address and a subaddress.
  const std::string message = "signed by the owner\n\x01\xff";
  struct signed_row
  {
    tools::vivero2::message_signature_type_t type;
    zazorededa::subaddress_index index;
    zazorededa::account_public_address address;
    const char* model_says;
  };
  const std::vector<signed_row> ours = {
    {tools::vivero2::sign_with_spend_key, {0, 0}, a, "valid 2 0 0"},
    {tools::vivero2::sign_with_view_key, {0, 0}, a, "valid 2 0 1"},
    {tools::vivero2::sign_with_spend_key, {0, 3}, sub, "valid 2 0 0"},
    {tools::vivero2::sign_with_view_key, {0, 3}, sub, "valid 2 0 1"},
  };
  for (const signed_row& r : ours)
  {
    const std::string text = w.sign(message, r.type, r.index);
    EXPECT_EQ(93u, text.size());
    EXPECT_EQ(0u, text.rfind("SigV2", 0));
    const auto result = w.verify(message, r.address, text);
    EXPECT_TRUE(result.valid);
    EXPECT_EQ(2u, result.version);
    EXPECT_FALSE(result.legacy);
    EXPECT_EQ(r.type, result.type);
    // Only against the address that signed.
    EXPECT_FALSE(w.verify(message, r.index.is_zero() ? sub : a, text).valid);
    EXPECT_FALSE(w.verify(message + " ", r.address, text).valid);
    // Twice the same message: another nonce, another text; both hold.
    const std::string again = w.sign(message, r.type, r.index);
    EXPECT_NE(text, again);
    EXPECT_TRUE(w.verify(message, r.address, again).valid);
    cases.push_back("{\"op\": \"verify\", \"message\": " + q(hex_text(message)) + ", \"spend\": " +
                    q(hex_of(r.address.m_spend_public_key)) + ", \"view\": " + q(hex_of(r.address.m_view_public_key)) +
                    ", \"text\": " + q(text) + "}");
    expected.push_back(r.model_says);
  }
  // Model-made texts, checked by us: "SigV2" by either key, "SigV1" over the message alone,
  // and a hash over the tag without its NUL that nothing verifies.
  const std::size_t first_model_text = cases.size();
  auto model_case = [&](const std::string& op, const crypto::secret_key& secret, int mode) {
    cases.push_back("{\"op\": " + q(op) + ", \"message\": " + q(hex_text(message)) + ", \"spend\": " +
                    q(hex_of(a.m_spend_public_key)) + ", \"view\": " + q(hex_of(a.m_view_public_key)) +
                    ", \"secret\": " + q(hex_of(secret)) + ", \"mode\": " + std::to_string(mode) + "}");
    expected.push_back("");
  };
  model_case("sign_v2", keys.m_spend_secret_key, 0);
  model_case("sign_v2", keys.m_view_secret_key, 1);
  model_case("sign_v1", keys.m_spend_secret_key, 0);
  model_case("sign_v1", keys.m_view_secret_key, 0);
  const std::vector<std::string> lines = model(cases, temp_folder());
  ASSERT_EQ(cases.size(), lines.size()) << joined(lines);
  for (std::size_t i = 0; i < first_model_text; ++i)
    EXPECT_EQ(expected[i], lines[i]) << i;
  struct model_row
  {
    std::uint32_t version;
    bool legacy;
    tools::vivero2::message_signature_type_t type;
  };
  const model_row rows[] = {{2, false, tools::vivero2::sign_with_spend_key},
                            {2, false, tools::vivero2::sign_with_view_key},
                            {1, true, tools::vivero2::sign_with_spend_key},
                            {1, true, tools::vivero2::sign_with_view_key}};
  for (std::size_t i = 0; i < 4; ++i)
  {
    const std::string& text = lines[first_model_text + i];
    const auto result = w.verify(message, a, text);
    EXPECT_TRUE(result.valid) << text;
    EXPECT_EQ(rows[i].version, result.version);
    EXPECT_EQ(rows[i].legacy, result.legacy);
    EXPECT_EQ(rows[i].type, result.type);
  }
}

TEST(message_signatures, the_domain_tag_counts_its_nul)
{
  tools::vivero2& signing = signing_wallet();
  tools::wallet_keys_unlocker scope(signing, true, orvik::wipeable_string("s"));
  tools::vivero2& w = signing_wallet();
  const zazorededa::account_keys& keys = w.get_account().get_keys();
  const zazorededa::account_public_address& a = keys.m_account_address;
  const std::string message = "tag";
  // The hash over the 22 visible characters alone, signed with the spend key.
  std::string data = std::string("PellarMessageSignature") + std::string(reinterpret_cast<const char*>(&a.m_spend_public_key), 32) +
                     std::string(reinterpret_cast<const char*>(&a.m_view_public_key), 32) + std::string(1, '\0') +
                     std::string(1, static_cast<char>(message.size())) + message;
  crypto::hash h;
  crypto::cn_fast_hash(data.data(), data.size(), h);
  EXPECT_NE(h, tools::get_message_hash(message, a.m_spend_public_key, a.m_view_public_key, 0));
  crypto::signature sig;
  crypto::generate_signature(h, a.m_spend_public_key, keys.m_spend_secret_key, sig);
  const std::string text =
    "SigV2" + tools::base58::encode(std::string(reinterpret_cast<const char*>(&sig), sizeof(sig)));
  EXPECT_FALSE(w.verify(message, a, text).valid);
}

TEST(message_signatures, malformed_texts_verify_nothing)
{
  tools::vivero2& signing = signing_wallet();
  tools::wallet_keys_unlocker scope(signing, true, orvik::wipeable_string("s"));
  tools::vivero2& w = signing_wallet();
  const zazorededa::account_public_address& a = w.get_account().get_keys().m_account_address;
  const std::string good = w.sign("m", tools::vivero2::sign_with_spend_key);
  const std::string rows[] = {
    "SigV2", "sigV2" + good.substr(5), "SigV3" + good.substr(5), good.substr(0, 92), good + "1", "",
    "SigV" , good.substr(0, 5) + std::string(88, '0'),
  };
  for (const std::string& r : rows)
  {
    const auto result = w.verify("m", a, r);
    EXPECT_FALSE(result.valid) << r;
    EXPECT_EQ(0u, result.version) << r;
    EXPECT_FALSE(result.legacy) << r;
  }
  // The model reads them the same way: which check refuses each.
  std::vector<std::string> cases;
  const std::vector<std::pair<std::string, std::string>> model_rows = {
    {"SigV2", "decoding"}, {good.substr(0, 92), "decoding"}, {good + "1", "decoding"},
    {"sigV2" + good.substr(5), "header"}, {"SigV", "header"}, {good, "valid 2 0 0"}};
  for (const auto& r : model_rows)
    cases.push_back("{\"op\": \"verify\", \"message\": " + q(hex_text("m")) + ", \"spend\": " +
                    q(hex_of(a.m_spend_public_key)) + ", \"view\": " + q(hex_of(a.m_view_public_key)) +
                    ", \"text\": " + q(r.first) + "}");
  const std::vector<std::string> lines = model(cases, temp_folder());
  ASSERT_EQ(cases.size(), lines.size()) << joined(lines);
  for (std::size_t i = 0; i < lines.size(); ++i)
    EXPECT_EQ(model_rows[i].second, lines[i]) << model_rows[i].first;
  // Each character of a good text changed in turn: never valid, never a crash.
  for (std::size_t at = 0; at < good.size(); ++at)
  {
    std::string t = good;
    t[at] = t[at] == 'z' ? 'y' : 'z';
    EXPECT_FALSE(w.verify("m", a, t).valid) << at;
  }
  EXPECT_THROW(w.sign("m", static_cast<tools::vivero2::message_signature_type_t>(2)), std::runtime_error);
  EXPECT_THROW(w.sign("m", static_cast<tools::vivero2::message_signature_type_t>(2), {0, 1}), std::runtime_error);

  // The signer-key form: its own header only.
  const crypto::public_key& key = a.m_spend_public_key;
  crypto::hash h;
  crypto::cn_fast_hash("m", 1, h);
  crypto::signature sig;
  crypto::generate_signature(h, key, w.get_account().get_keys().m_spend_secret_key, sig);
  const std::string body = tools::base58::encode(std::string(reinterpret_cast<const char*>(&sig), sizeof(sig)));
  EXPECT_TRUE(w.verify_with_public_key("m", key, "SigMultisigPkV1" + body));
  EXPECT_FALSE(w.verify_with_public_key("n", key, "SigMultisigPkV1" + body));
  EXPECT_FALSE(w.verify_with_public_key("m", key, good));
  EXPECT_FALSE(w.verify_with_public_key("m", key, "SigMultisigPkV1" + body.substr(1)));
  EXPECT_FALSE(w.verify_with_public_key("m", key, "SigMultisigPk"));
}

// ---- transaction keys

TEST(tx_keys, the_tables_and_a_device_without_cold_signing)
{
  auto w = wallet_of(signer()); // offline: any daemon request would throw
  const crypto::hash id = crypto::cn_fast_hash("some tx", 7);
  crypto::secret_key key;
  std::vector<crypto::secret_key> additional{crypto::secret_key{}};
  EXPECT_FALSE(w->get_tx_key_cached(id, key, additional));
  EXPECT_TRUE(additional.empty());
  EXPECT_FALSE(w->get_tx_key(id, key, additional));
  // An all-zero stored key is no key.
  test_view::tx_keys(*w)[id] = crypto::secret_key{};
  EXPECT_FALSE(w->get_tx_key_cached(id, key, additional));
  EXPECT_FALSE(w->get_tx_key(id, key, additional));
  crypto::secret_key stored;
  crypto::public_key ignored;
  crypto::generate_keys(ignored, stored);
  crypto::secret_key extra;
  crypto::generate_keys(ignored, extra);
  test_view::tx_keys(*w)[id] = stored;
  test_view::additional_tx_keys(*w)[id] = {extra, stored};
  ASSERT_TRUE(w->get_tx_key(id, key, additional));
  EXPECT_EQ(stored, key);
  ASSERT_EQ(2u, additional.size());
  EXPECT_EQ(extra, additional[0]);
}

TEST(tx_keys, set_tx_key_takes_only_what_the_chain_agrees_with)
{
  mined_txs& m = mined();
  auto c = online(stranger());
  auto& keys = test_view::tx_keys(*c);
  auto& extra = test_view::additional_tx_keys(*c);
  const zazorededa::account_public_address sub1 = world().recipient_subaddress(1);
  const zazorededa::account_public_address sub2 = world().recipient_subaddress(2);
  const std::string wrong_key = "Given tx secret key doesn't agree with the tx public key in the blockchain";
  const std::string wrong_count = "The number of additional tx secret keys doesn't agree with the number of "
                                  "additional tx public keys in the blockchain";
  std::vector<crypto::secret_key> more = m.mixed.additional_tx_keys;
  more.push_back(m.mixed.tx_key);
  std::vector<crypto::secret_key> fewer(m.mixed.additional_tx_keys.begin(), m.mixed.additional_tx_keys.end() - 1);
  std::vector<crypto::secret_key> swapped = m.mixed.additional_tx_keys;
  std::swap(swapped[0], swapped[1]);
  struct row
  {
    const char* name;
    const test_chain::signed_transaction* st;
    crypto::secret_key key;
    std::vector<crypto::secret_key> additional;
    boost::optional<zazorededa::account_public_address> subaddress;
    std::string error;
  };
  const std::vector<row> rows = {
    {"another transaction's key", &m.to_address, m.to_subaddress.tx_key, {}, boost::none, wrong_key},
    {"subaddress-only without the subaddress", &m.to_subaddress, m.to_subaddress.tx_key, {}, boost::none, wrong_key},
    {"subaddress-only with another subaddress", &m.to_subaddress, m.to_subaddress.tx_key, {}, sub2, wrong_key},
    {"one additional key too many", &m.mixed, m.mixed.tx_key, more, boost::none, wrong_count},
    {"one additional key too few", &m.mixed, m.mixed.tx_key, fewer, boost::none, wrong_count},
    {"additional keys out of place, subaddress named", &m.mixed, m.mixed.tx_key, swapped, sub2,
     "Given additional tx secret key 0 doesn't agree with the additional tx public key in the blockchain"},
    {"an unknown transaction", nullptr, m.to_address.tx_key, {}, boost::none,
     "daemon returned wrong response for gettransactions, wrong txs count = 0, expected 1"},
  };
  for (const row& r : rows)
  {
    SCOPED_TRACE(r.name);
    const crypto::hash id = r.st ? r.st->hash : crypto::cn_fast_hash("nothing", 7);
    EXPECT_EQ(r.error, error_of([&] { c->set_tx_key(id, r.key, r.additional, r.subaddress); }));
    EXPECT_TRUE(keys.empty());
    EXPECT_TRUE(extra.empty());
  }
  // Counted only without a subaddress: the same swapped keys pass.
  c->set_tx_key(m.mixed.hash, m.mixed.tx_key, swapped);
  EXPECT_EQ(m.mixed.tx_key, keys.at(m.mixed.hash));
  keys.clear();
  extra.clear();

  struct good
  {
    const test_chain::signed_transaction* st;
    boost::optional<zazorededa::account_public_address> subaddress;
  };
  for (const good& g : {good{&m.to_address, boost::none}, good{&m.to_subaddress, sub1}, good{&m.mixed, sub2},
                        good{&m.mixed, boost::none}, good{&m.pooled, boost::none}})
  {
    c->set_tx_key(g.st->hash, g.st->tx_key, g.st->additional_tx_keys, g.subaddress);
    crypto::secret_key key;
    std::vector<crypto::secret_key> additional;
    ASSERT_TRUE(c->get_tx_key_cached(g.st->hash, key, additional));
    EXPECT_EQ(g.st->tx_key, key);
    EXPECT_EQ(g.st->additional_tx_keys.size(), additional.size());
  }
}

TEST(tx_keys, check_tx_key_shows_what_an_address_received)
{
  mined_txs& m = mined();
  chain_world& w = world();
  auto c = online(stranger());
  struct row
  {
    const char* name;
    const test_chain::signed_transaction* st;
    zazorededa::account_public_address address;
    std::uint64_t received;
  };
  const std::vector<row> rows = {
    {"address", &m.to_address, w.recipient_address(), m.paid_address},
    {"subaddress alone", &m.to_subaddress, w.recipient_subaddress(1), m.paid_subaddress},
    {"subaddress beside the address", &m.mixed, w.recipient_subaddress(2), m.mixed_sub},
    {"address beside a subaddress", &m.mixed, w.recipient_address(), m.mixed_main},
    {"an address it does not pay", &m.to_address, w.stranger.address(), 0},
  };
  const std::uint64_t depth = w.node.height() - m.mined_at;
  std::vector<std::string> cases;
  std::vector<std::uint64_t> found;
  for (const row& r : rows)
  {
    SCOPED_TRACE(r.name);
    std::uint64_t received = 1, confirmations = 99;
    bool in_pool = true;
    c->check_tx_key(r.st->hash, r.st->tx_key, r.st->additional_tx_keys, r.address, received, in_pool, confirmations);
    EXPECT_EQ(r.received, received);
    EXPECT_FALSE(in_pool);
    EXPECT_EQ(depth, confirmations);
    found.push_back(received);
    std::string secrets = q(hex_of(r.st->tx_key));
    for (const auto& k : r.st->additional_tx_keys)
      secrets += ", " + q(hex_of(k));
    cases.push_back("{\"op\": \"received\", \"blob\": " + q(hex_text(r.st->blob)) + ", \"view\": " +
                    q(hex_of(r.address.m_view_public_key)) + ", \"spend\": " + q(hex_of(r.address.m_spend_public_key)) +
                    ", \"secrets\": [" + secrets + "]}");
  }
  // The model decodes the same sums from the transaction's bytes.
  const std::vector<std::string> lines = model(cases, temp_folder());
  ASSERT_EQ(cases.size(), lines.size()) << joined(lines);
  for (std::size_t i = 0; i < lines.size(); ++i)
    EXPECT_EQ(std::to_string(found[i]), lines[i]) << rows[i].name;
  std::uint64_t received = 0, confirmations = 99;
  bool in_pool = false;
  c->check_tx_key(m.pooled.hash, m.pooled.tx_key, {}, w.recipient_address(), received, in_pool, confirmations);
  EXPECT_EQ(m.paid_pooled, received);
  EXPECT_TRUE(in_pool);
  EXPECT_EQ(0u, confirmations);
  // Additional keys neither none nor one per output.
  EXPECT_EQ("The size of additional derivations is wrong", error_of([&] {
              c->check_tx_key(m.mixed.hash, m.mixed.tx_key, {m.mixed.tx_key}, w.recipient_address(), received,
                              in_pool, confirmations);
            }));
}

// ---- keys from a cold-signing device, and none from the Ledger

namespace
{
// A cold device that gives keys back from its aux text: the keys in hex. It keeps the
// prefix hash the wallet filled in.
struct cold_key_standin : hw::core::device_default, hw::device_cold, hw::cold_tx_key_source
{
  bool supported = true;
  std::string seen_prefix_hash;
  device_protocol_kind device_protocol() const override { return PROTOCOL_COLD; }
  bool is_get_tx_key_supported() const override { return supported; }
  void sync_key_images(hw::cold_wallet_hooks*, const std::vector<tools::transfer_details>&,
                       signed_key_images&) override
  {
    throw std::runtime_error("not used here");
  }
  void sign_transaction_set(hw::cold_wallet_hooks*, const tools::unsigned_tx_set&, tools::signed_tx_set&,
                            hw::cold_sign_aux&) override
  {
    throw std::runtime_error("not used here");
  }
  bool get_public_address_with_no_passphrase(zazorededa::account_public_address&) override { return false; }
  void load_tx_key_record(hw::tx_key_record& record, const std::string& aux) override { record.device_data = aux; }
  void compute_tx_keys(std::vector<crypto::secret_key>& keys, const hw::tx_key_record& record,
                       const crypto::secret_key&) override
  {
    seen_prefix_hash = record.tx_prefix_hash;
    keys.clear();
    for (std::size_t at = 0; at + 64 <= record.device_data.size(); at += 64)
    {
      crypto::secret_key k;
      orvik::from_hex::to_buffer(orvik::as_mut_byte_span(k), record.device_data.substr(at, 64));
      keys.push_back(k);
    }
  }
};

// A device that claims the protocol but not the interface.
struct cold_claim_only : hw::core::device_default
{
  device_protocol_kind device_protocol() const override { return PROTOCOL_COLD; }
};
} // namespace

TEST(tx_keys, a_cold_device_gives_keys_back_and_the_ledger_none)
{
  mined_txs& m = mined();
  auto c = online(stranger());
  auto& account = test_view::account(*c);
  cold_key_standin cold;
  account.set_device(cold);
  crypto::secret_key key;
  std::vector<crypto::secret_key> additional;
  // No aux text for it.
  EXPECT_FALSE(c->get_tx_key(m.mixed.hash, key, additional));
  std::string aux = hex_of(m.mixed.tx_key);
  for (const auto& k : m.mixed.additional_tx_keys)
    aux += hex_of(k);
  test_view::device_aux(*c)[m.mixed.hash] = aux;
  ASSERT_TRUE(c->get_tx_key(m.mixed.hash, key, additional));
  EXPECT_EQ(m.mixed.tx_key, key);
  EXPECT_EQ(m.mixed.additional_tx_keys, additional);
  // The prefix hash came from the daemon's copy of the transaction.
  const crypto::hash prefix = zazorededa::get_transaction_prefix_hash(m.mixed.tx);
  EXPECT_EQ(std::string(prefix.data, sizeof(prefix.data)), cold.seen_prefix_hash);
  // An empty list and an all-zero first key give nothing.
  test_view::device_aux(*c)[m.mixed.hash] = "";
  EXPECT_FALSE(c->get_tx_key(m.mixed.hash, key, additional));
  test_view::device_aux(*c)[m.mixed.hash] = std::string(64, '0') + hex_of(m.mixed.tx_key);
  EXPECT_FALSE(c->get_tx_key(m.mixed.hash, key, additional));
  cold.supported = false;
  test_view::device_aux(*c)[m.mixed.hash] = aux;
  EXPECT_FALSE(c->get_tx_key(m.mixed.hash, key, additional));
  cold_claim_only claim;
  account.set_device(claim);
  EXPECT_EQ("Device does not implement cold signing interface",
            error_of([&] { c->get_tx_key(m.mixed.hash, key, additional); }));
  account.set_device(hw::get_device("default"));

  // The Ledger keeps no transaction keys: not found, and nothing asked of device or daemon
  // (the wallet is offline, so a daemon request would throw).
  const test_chain::test_account owner = signer();
  ledger_sim::simulator sim(owner.keys.m_spend_secret_key, owner.keys.m_view_secret_key);
  sim.attach();
  std::unique_ptr<tools::vivero2> on_ledger = engine_test::make_engine(zazorededa::MAINNET, 1, true);
  on_ledger->restore("", orvik::wipeable_string("device"), "Ledger", false);
  const std::string commands = temp_folder() + "/ledger_commands.log";
  sim.set_command_log(commands);
  EXPECT_FALSE(on_ledger->get_tx_key(m.mixed.hash, key, additional));
  std::ifstream log(commands);
  EXPECT_EQ("", std::string(std::istreambuf_iterator<char>(log), {}));
  test_view::account(*on_ledger).get_device().release();
  on_ledger.reset();
}

// ---- an older daemon, from the stand-in

TEST(tx_keys_standin, before_rpc_3_7_confirmations_come_from_the_height)
{
  namespace ps = orvik::serialization;
  using rpc_client_test::reply;
  using rpc_client_test::sections;
  mined_txs& m = mined();
  for (const bool height_fails : {false, true})
  {
    SCOPED_TRACE(height_fails ? "height query fails" : "height known");
    daemon_standin::standin_server server({}, {});
    std::string error;
    ASSERT_TRUE(server.start(error)) << error;
    daemon_standin::scenario& script = server.script();
    script.add_method_reply("get_version", reply({{"version", ps::storage_entry(std::uint32_t((3u << 16) | 6u))},
                                                  {"release", ps::storage_entry(false)}}));
    ps::section entry;
    entry.m_entry_map["tx_hash"] = ps::storage_entry(hex_of(m.to_address.hash));
    entry.m_entry_map["as_hex"] = ps::storage_entry(hex_text(m.to_address.blob));
    entry.m_entry_map["in_pool"] = ps::storage_entry(false);
    entry.m_entry_map["block_height"] = ps::storage_entry(std::uint64_t(20));
    // A newer daemon's count, which an older one does not give: never read.
    entry.m_entry_map["confirmations"] = ps::storage_entry(std::uint64_t(1000));
    script.set_path_reply("/gettransactions", reply({{"txs", sections({entry})}}));
    // The connection check asks the height too; the failure comes at the count.
    const auto height_reply = reply({{"height", ps::storage_entry(std::uint64_t(27))},
                                     {"target_height", ps::storage_entry(std::uint64_t(27))}});
    script.add_method_reply("get_info", height_reply);
    auto c = wallet_of(stranger());
    c->set_offline(false);
    // The stand-in lists no forks.
    c->allow_mismatched_daemon_version(true);
    auto now = std::make_shared<std::time_t>(1700000000);
    c->set_clock([now] { return *now; });
    ASSERT_TRUE(c->init("127.0.0.1:" + std::to_string(server.port()), boost::none, "", 0, true, plain));
    std::uint32_t version = 0;
    ASSERT_TRUE(c->check_connection(&version));
    EXPECT_EQ((3u << 16) | 6u, version);
    // Later, when the cached height is stale, the daemon answers the height query or not.
    *now += 3600;
    script = daemon_standin::scenario();
    script.set_path_reply("/gettransactions", reply({{"txs", sections({entry})}}));
    script.add_method_reply("get_info", height_fails ? reply({}, "BUSY") : height_reply);
    std::uint64_t received = 0, confirmations = 99;
    bool in_pool = true;
    const std::string failure = error_of([&] {
      c->check_tx_key(m.to_address.hash, m.to_address.tx_key, {}, world().recipient_address(), received, in_pool,
                      confirmations);
    });
    std::string asked;
    for (const auto& r : server.requests())
      asked += r.target + " " + r.body.substr(0, 120) + "\n";
    ASSERT_EQ("", failure) << asked;
    EXPECT_EQ(m.paid_address, received);
    EXPECT_FALSE(in_pool);
    EXPECT_EQ(height_fails ? 0u : 7u, confirmations);
  }
}

// ---- transaction proofs by id

namespace
{
// The sender's wallet with the keys of the transactions it sent (as the transfer commit
// leaves them), the recipient's, and a stranger's that knows only addresses.
tools::vivero2& sender_online()
{
  static std::unique_ptr<tools::vivero2> w = [] {
    auto s = online(world().txs.account(world().miner));
    mined_txs& m = mined();
    for (const auto* st : {&m.to_address, &m.to_subaddress, &m.mixed, &m.pooled})
    {
      test_view::tx_keys(*s)[st->hash] = st->tx_key;
      test_view::additional_tx_keys(*s)[st->hash] = st->additional_tx_keys;
    }
    return s;
  }();
  return *w;
}
tools::vivero2& recipient_online()
{
  static std::unique_ptr<tools::vivero2> w = online(world().txs.account(world().recipient));
  return *w;
}
tools::vivero2& stranger_online()
{
  static std::unique_ptr<tools::vivero2> w = online(stranger());
  return *w;
}

std::string tx_case(const std::string& op, const std::string& proof_or_kind, const test_chain::signed_transaction& st,
                    const std::string& message, const zazorededa::account_public_address& a, bool subaddress,
                    const std::vector<crypto::secret_key>& secrets = {}, int version = 2)
{
  std::ostringstream o;
  o << "{\"op\": " << q(op) << ", " << (op == "tx_proof" ? "\"kind\": " : "\"proof\": ") << q(proof_or_kind)
    << ", \"version\": " << version << ", \"txid\": " << q(hex_of(st.hash)) << ", \"message\": " << q(hex_text(message))
    << ", \"view\": " << q(hex_of(a.m_view_public_key)) << ", \"spend\": " << q(hex_of(a.m_spend_public_key))
    << ", \"subaddress\": " << (subaddress ? "true" : "false") << ", \"tx_pubs\": [" << q(hex_of(zazorededa::get_tx_pub_key_from_extra(st.tx)));
  for (const auto& k : zazorededa::get_additional_tx_pub_keys_from_extra(st.tx))
    o << ", " << q(hex_of(k));
  o << "], \"secrets\": [";
  for (std::size_t i = 0; i < secrets.size(); ++i)
    o << (i ? ", " : "") << q(hex_of(secrets[i]));
  o << "]}";
  return o.str();
}
} // namespace

TEST(tx_proofs_by_id, out_and_in_proofs_checked_by_a_stranger)
{
  mined_txs& m = mined();
  chain_world& w = world();
  const std::string message = "challenge 7";
  struct row
  {
    const char* name;
    tools::vivero2* prover;
    const test_chain::signed_transaction* st;
    zazorededa::account_public_address address;
    bool subaddress;
    std::size_t length;
    std::uint64_t received;
    bool pool;
  };
  const std::vector<row> rows = {
    {"out, address", &sender_online(), &m.to_address, w.recipient_address(), false, 142, m.paid_address, false},
    {"in, address", &recipient_online(), &m.to_address, w.recipient_address(), false, 141, m.paid_address, false},
    {"out, subaddress alone", &sender_online(), &m.to_subaddress, w.recipient_subaddress(1), true, 142,
     m.paid_subaddress, false},
    {"out, subaddress beside the address", &sender_online(), &m.mixed, w.recipient_subaddress(2), true, 10 + 132 * 4,
     m.mixed_sub, false},
    {"in, subaddress beside the address", &recipient_online(), &m.mixed, w.recipient_subaddress(2), true, 9 + 132 * 4,
     m.mixed_sub, false},
    {"out, in the pool", &sender_online(), &m.pooled, w.recipient_address(), false, 142, m.paid_pooled, true},
  };
  tools::vivero2& c = stranger_online();
  const std::uint64_t depth = w.node.height() - m.mined_at;
  std::vector<std::string> cases;
  for (const row& r : rows)
  {
    SCOPED_TRACE(r.name);
    const std::string proof = r.prover->get_tx_proof(r.st->hash, r.address, r.subaddress, message);
    EXPECT_EQ(r.length, proof.size());
    std::uint64_t received = 0, confirmations = 99;
    bool in_pool = !r.pool;
    EXPECT_TRUE(c.check_tx_proof(r.st->hash, r.address, r.subaddress, message, proof, received, in_pool, confirmations));
    EXPECT_EQ(r.received, received);
    EXPECT_EQ(r.pool, in_pool);
    EXPECT_EQ(r.pool ? 0 : depth, confirmations);

    // Refused, never a crash: each part of the text, the message, the transaction, the
    // address and the flag changed in turn.
    struct change
    {
      const char* what;
      std::string text;
      crypto::hash txid;
      std::string message;
      zazorededa::account_public_address address;
      bool subaddress;
    };
    // The same place in every pair: one intact pair would still prove its own output.
    auto flipped = [&](std::size_t at) {
      std::string t = proof;
      const std::size_t header = proof[0] == 'O' ? 10 : 9;
      for (std::size_t p = at; p < t.size(); p += at < header ? t.size() : 132)
        t[p] = t[p] == '2' ? '3' : '2';
      return t;
    };
    std::string v1 = proof;
    v1[proof[0] == 'O' ? 9 : 8] = '1';
    const std::size_t h = proof[0] == 'O' ? 10 : 9;
    const std::vector<change> changes = {
      {"header", flipped(2), r.st->hash, message, r.address, r.subaddress},
      {"version 1 over version 2", v1, r.st->hash, message, r.address, r.subaddress},
      {"shared secret", flipped(h + 20), r.st->hash, message, r.address, r.subaddress},
      {"signature c", flipped(h + 44 + 5), r.st->hash, message, r.address, r.subaddress},
      {"signature r", flipped(h + 44 + 80), r.st->hash, message, r.address, r.subaddress},
      {"one character less", proof.substr(0, proof.size() - 1), r.st->hash, message, r.address, r.subaddress},
      {"message", proof, r.st->hash, message + ".", r.address, r.subaddress},
      {"transaction", proof, r.st == &m.to_address ? m.to_subaddress.hash : m.to_address.hash, message, r.address,
       r.subaddress},
      {"address", proof, r.st->hash, message, w.stranger.address(), r.subaddress},
      {"flag", proof, r.st->hash, message, r.address, !r.subaddress},
    };
    for (const change& ch : changes)
    {
      SCOPED_TRACE(ch.what);
      bool held = false;
      error_of([&] {
        held = c.check_tx_proof(ch.txid, ch.address, ch.subaddress, ch.message, ch.text, received, in_pool,
                                confirmations);
      });
      EXPECT_FALSE(held);
    }
    cases.push_back(tx_case("tx_proof_check", proof, *r.st, message, r.address, r.subaddress));
  }
  // The model finds a valid pair in each of our proofs.
  const std::vector<std::string> lines = model(cases, temp_folder());
  ASSERT_EQ(cases.size(), lines.size()) << joined(lines);
  for (const std::string& l : lines)
    EXPECT_NE(std::string::npos, l.find('1')) << l;
}

TEST(tx_proofs_by_id, model_made_version_1_and_2_proofs_hold)
{
  mined_txs& m = mined();
  chain_world& w = world();
  const std::string message = "older texts";
  const crypto::secret_key& view = w.txs.account(w.recipient).keys.m_view_secret_key;
  std::vector<std::string> cases;
  for (int version : {1, 2})
  {
    cases.push_back(tx_case("tx_proof", "out", m.to_address, message, w.recipient_address(), false,
                            {m.to_address.tx_key}, version));
    cases.push_back(tx_case("tx_proof", "in", m.to_address, message, w.recipient_address(), false, {view}, version));
    cases.push_back(tx_case("tx_proof", "out", m.to_subaddress, message, w.recipient_subaddress(1), true,
                            {m.to_subaddress.tx_key}, version));
  }
  const std::vector<std::string> lines = model(cases, temp_folder());
  ASSERT_EQ(cases.size(), lines.size()) << joined(lines);
  const std::size_t lengths[] = {142, 141, 142};
  for (std::size_t i = 0; i < lines.size(); ++i)
  {
    SCOPED_TRACE(lines[i]);
    const bool sub = i % 3 == 2;
    const test_chain::signed_transaction& st = sub ? m.to_subaddress : m.to_address;
    EXPECT_EQ(lengths[i % 3], lines[i].size());
    std::uint64_t received = 0, confirmations = 0;
    bool in_pool = true;
    EXPECT_TRUE(stranger_online().check_tx_proof(st.hash, sub ? w.recipient_subaddress(1) : w.recipient_address(), sub,
                                                 message, lines[i], received, in_pool, confirmations));
    EXPECT_EQ(sub ? m.paid_subaddress : m.paid_address, received);
    // The version named by the header is the one checked.
    std::string other = lines[i];
    char& digit = other[other[0] == 'O' ? 9 : 8];
    digit = digit == '1' ? '2' : '1';
    EXPECT_FALSE(stranger_online().check_tx_proof(st.hash, sub ? w.recipient_subaddress(1) : w.recipient_address(), sub,
                                                  message, other, received, in_pool, confirmations));
  }
}

TEST(tx_proofs_by_id, what_cannot_be_proved_or_parsed)
{
  mined_txs& m = mined();
  chain_world& w = world();
  tools::vivero2& c = stranger_online();
  // Out proofs need the keys; the recipient's wallet has none for what it received.
  EXPECT_EQ("Tx secret key wasn't found in the wallet file.",
            error_of([&] { c.get_tx_proof(m.to_address.hash, w.recipient_address(), false, "m"); }));
  EXPECT_EQ("Tx secret key wasn't found in the wallet file.",
            error_of([&] { recipient_online().get_tx_proof(m.to_address.hash, w.miner_address(), false, "m"); }));
  // Our own subaddress that the transaction does not pay.
  EXPECT_EQ("No funds received in this tx.",
            error_of([&] { recipient_online().get_tx_proof(m.to_address.hash, w.recipient_subaddress(4), true, "m"); }));
  EXPECT_EQ("Failed to get transaction from daemon", error_of([&] {
              c.get_tx_proof(crypto::cn_fast_hash("none", 4), w.recipient_address(), false, "m");
            }));
  std::uint64_t received = 0, confirmations = 0;
  bool in_pool = false;
  struct row
  {
    std::string text;
    const char* error;
  };
  const std::vector<row> rows = {
    {"OutProofV2" + std::string(131, '1'), "Wrong signature size"},
    {"OutProofV2", "Signature size mismatch with additional tx pubkeys"},
    {"InProofV1", "Signature size mismatch with additional tx pubkeys"},
    {"OutProofV3" + std::string(132, '1'), "Signature header check error"},
    {"InProofX2" + std::string(132, '1'), "Signature header check error"},
    {"OutProofV2" + std::string(132, '0'), "Signature decoding error"},
  };
  for (const row& r : rows)
    EXPECT_EQ(r.error, error_of([&] {
                c.check_tx_proof(m.to_address.hash, w.recipient_address(), false, "m", r.text, received, in_pool,
                                 confirmations);
              }))
      << r.text;
}

// ---- spend proofs

namespace
{
// The sender's owned outputs as its scanner would have recorded them: each spent coinbase
// with its transaction from the node, its key image known.
void own_spent_inputs(tools::vivero2& w, const std::vector<const test_chain::signed_transaction*>& sent)
{
  auto& ts = test_view::transfers(w);
  auto& images = test_view::key_images(w);
  for (const auto* st : sent)
    for (const test_chain::owned_output& o : st->spent)
    {
      if (images.count(o.key_image))
        continue;
      const std::vector<test_chain::built_block> b = world().node.blocks_at({o.height});
      ts.emplace_back();
      tools::transfer_details& td = ts.back();
      td.m_tx = b.at(0).blk.miner_tx;
      if (zazorededa::get_transaction_hash(b.at(0).blk.miner_tx) != o.tx_hash)
        throw std::runtime_error("a spent output is not a coinbase");
      td.m_txid = o.tx_hash;
      td.m_internal_output_index = o.index_in_tx;
      td.m_block_height = o.height;
      td.m_amount = o.amount;
      td.m_rct = true;
      td.m_key_image = o.key_image;
      td.m_key_image_known = true;
      images[o.key_image] = ts.size() - 1;
    }
}

tools::vivero2& spender()
{
  static std::unique_ptr<tools::vivero2> w = [] {
    auto s = online(world().txs.account(world().miner));
    mined_txs& m = mined();
    own_spent_inputs(*s, {&m.to_address, &m.mixed, &m.pooled});
    return s;
  }();
  return *w;
}

std::string spend_case(const crypto::hash& txid, const std::string& message, const std::string& proof)
{
  return "{\"op\": \"spend_proof_check\", \"store\": " + q(world().node.data_dir() + "/fake/lmdb") +
         ", \"txid\": " + q(hex_of(txid)) + ", \"message\": " + q(hex_text(message)) + ", \"proof\": " + q(proof) + "}";
}
} // namespace

TEST(spend_proofs, made_by_the_sender_checked_by_anyone)
{
  mined_txs& m = mined();
  chain_world& w = world();
  const std::string message = "I paid this";
  // A view-only wallet of the sender checks but cannot make one.
  auto view_only = online(w.txs.account(w.miner));
  test_view::watch_only(*view_only) = true;
  std::vector<std::string> cases;
  for (const auto* st : {&m.to_address, &m.mixed, &m.pooled})
  {
    const std::string proof = unlocked(spender(), [&] { return spender().get_spend_proof(st->hash, message); });
    std::size_t ring_members = 0;
    for (const auto& in : st->tx.vin)
      ring_members += std::get<zazorededa::txin_to_key>(in).key_offsets.size();
    EXPECT_EQ(12 + 88 * ring_members, proof.size());
    EXPECT_TRUE(stranger_online().check_spend_proof(st->hash, message, proof));
    EXPECT_TRUE(view_only->check_spend_proof(st->hash, message, proof));
    EXPECT_FALSE(stranger_online().check_spend_proof(st->hash, message + "?", proof));
    EXPECT_FALSE(stranger_online().check_spend_proof(st->hash, message, proof + "1"));
    EXPECT_FALSE(stranger_online().check_spend_proof(st->hash, message, proof.substr(0, proof.size() - 1)));
    // Each ring signature changed in turn, and the transaction: refused, never a crash.
    for (std::size_t at = 12 + 3; at < proof.size(); at += 88 * 3 + 41)
    {
      std::string t = proof;
      t[at] = t[at] == '2' ? '3' : '2';
      bool held = false;
      error_of([&] { held = stranger_online().check_spend_proof(st->hash, message, t); });
      EXPECT_FALSE(held) << at;
    }
    if (st != &m.to_address)
    {
      EXPECT_FALSE(stranger_online().check_spend_proof(m.to_address.hash, message, proof));
    }
    // The model reads rings from the node's store, where mined transactions are.
    if (st == &m.pooled)
      continue;
    cases.push_back(spend_case(st->hash, message, proof));
    cases.push_back(spend_case(st->hash, "another", proof));
  }
  const std::vector<std::string> lines = model(cases, temp_folder());
  ASSERT_EQ(cases.size(), lines.size()) << joined(lines);
  for (std::size_t i = 0; i < lines.size(); i += 2)
  {
    EXPECT_EQ(std::string(lines[i].size(), '1'), lines[i]);
    EXPECT_FALSE(lines[i].empty());
    EXPECT_EQ(std::string::npos, lines[i + 1].find('1')) << lines[i + 1];
  }
  EXPECT_EQ("get_spend_proof requires spend secret key and is not available for a watch-only wallet",
            error_of([&] { view_only->get_spend_proof(m.to_address.hash, message); }));
}

TEST(spend_proofs, what_is_refused)
{
  mined_txs& m = mined();
  chain_world& w = world();
  // The header is read before anything is fetched: an offline wallet answers the same.
  auto offline = wallet_of(stranger());
  for (const std::string& text : {std::string("InProofV2") + std::string(132, '1'), std::string("SpendProofV"),
                                  std::string(""), std::string("spendProofV1")})
    EXPECT_EQ("Signature header check error",
              error_of([&] { offline->check_spend_proof(m.to_address.hash, "m", text); }))
      << text;
  EXPECT_EQ("This tx wasn't generated by this wallet!",
            error_of([&] { unlocked(recipient_online(), [&] { return recipient_online().get_spend_proof(m.to_address.hash, "m"); }); }));
  // A transaction without key inputs proves nothing: the maker refuses, the checker says no.
  const std::vector<test_chain::built_block> top = w.node.blocks_at({m.mined_at});
  const crypto::hash coinbase = zazorededa::get_transaction_hash(top.at(0).blk.miner_tx);
  EXPECT_EQ("This tx has no inputs to prove", error_of([&] { unlocked(spender(), [&] { return spender().get_spend_proof(coinbase, "m"); }); }));
  EXPECT_FALSE(stranger_online().check_spend_proof(coinbase, "m", "SpendProofV1"));
  // Not base58 where a signature should be.
  const std::string proof = unlocked(spender(), [&] { return spender().get_spend_proof(m.to_address.hash, "m"); });
  EXPECT_EQ("Signature decoding error", error_of([&] {
              stranger_online().check_spend_proof(m.to_address.hash, "m", "SpendProofV1" + std::string(proof.size() - 12, '0'));
            }));
  EXPECT_EQ("daemon returned wrong response for gettransactions, wrong txs count = 0, expected 1",
            error_of([&] { stranger_online().check_spend_proof(crypto::cn_fast_hash("x", 1), "m", proof); }));
}

TEST(spend_proofs_standin, short_or_broken_ring_answers_are_refused)
{
  namespace ps = orvik::serialization;
  using rpc_client_test::reply;
  using rpc_client_test::sections;
  mined_txs& m = mined();
  const test_chain::signed_transaction& st = m.to_address;
  const rct::ctkeyV& ring = st.rings.at(0);
  std::size_t real = 0;
  while (real < ring.size() && rct::rct2pk(ring[real].dest) != st.spent.at(0).key)
    ++real;
  ASSERT_LT(real, ring.size());
  const std::string proof = unlocked(spender(), [&] { return spender().get_spend_proof(st.hash, "m"); });
  struct row
  {
    const char* name;
    std::size_t count;
    bool broken_member;
    std::string error;
  };
  const std::string short_text = "daemon returned wrong response for get_outs.bin, wrong amounts count = " +
                                 std::to_string(ring.size() - 1) + ", expected " + std::to_string(ring.size());
  const std::vector<row> rows = {
    {"one member short", ring.size() - 1, false, short_text},
    // y = 2^255 - 1 is no field element: the key does not decode.
    {"a member that is no point", ring.size(), true, "daemon returned a ring member key that is not a valid point"},
  };
  for (const row& r : rows)
  {
    SCOPED_TRACE(r.name);
    daemon_standin::standin_server server({}, {});
    std::string error;
    ASSERT_TRUE(server.start(error)) << error;
    ps::section entry;
    entry.m_entry_map["tx_hash"] = ps::storage_entry(hex_of(st.hash));
    entry.m_entry_map["as_hex"] = ps::storage_entry(hex_text(st.blob));
    entry.m_entry_map["in_pool"] = ps::storage_entry(false);
    entry.m_entry_map["block_height"] = ps::storage_entry(std::uint64_t(20));
    server.script().set_path_reply("/gettransactions", reply({{"txs", sections({entry})}}));
    std::vector<ps::section> outs;
    for (std::size_t i = 0; i < r.count; ++i)
    {
      std::string key(reinterpret_cast<const char*>(ring[i].dest.bytes), 32);
      if (r.broken_member && i == (real + 1) % ring.size())
        key = std::string(31, '\xff') + std::string(1, '\x7f');
      ps::section out;
      out.m_entry_map["key"] = ps::storage_entry(key);
      out.m_entry_map["mask"] = ps::storage_entry(std::string(32, '\0'));
      out.m_entry_map["unlocked"] = ps::storage_entry(true);
      out.m_entry_map["height"] = ps::storage_entry(std::uint64_t(10));
      outs.push_back(out);
    }
    server.script().set_path_reply("/get_outs.bin", reply({{"outs", sections(outs)}}));
    auto sender = wallet_of(world().txs.account(world().miner));
    sender->set_offline(false);
    ASSERT_TRUE(sender->init("127.0.0.1:" + std::to_string(server.port()), boost::none, "", 0, true, plain));
    own_spent_inputs(*sender, {&st});
    EXPECT_EQ(r.error, error_of([&] { unlocked(*sender, [&] { return sender->get_spend_proof(st.hash, "m"); }); }));
    if (!r.broken_member)
      EXPECT_EQ(r.error, error_of([&] { sender->check_spend_proof(st.hash, "m", proof); }));
    else
      EXPECT_FALSE(sender->check_spend_proof(st.hash, "m", proof));
  }
}

// ---- reserve proofs

namespace
{
constexpr std::uint64_t unit = 100000000;
test_chain::test_account prover_account() { return test_chain::test_account::from_seed(0x7265736572766531ull); }

// A wallet P, scanning from the block that pays it: outputs of 5, 3 and 2 units to its
// address in one transaction, and one of 1 unit to its subaddress (0, 2) alone.
struct reserve_world
{
  std::unique_ptr<tools::vivero2> prover;
  zazorededa::account_public_address address, sub2;
  test_chain::signed_transaction paid, to_sub;
  reserve_world()
  {
    chain_world& w = world();
    mined();
    const test_chain::test_account p = prover_account();
    address = p.address();
    sub2 = hw::get_device("default").get_subaddress(p.keys, {0, 2});
    prover = wallet_of(p);
    test_view::start_chain(*prover);
    // No one to ask for the password: key images of what arrives are made with the keys
    // opened around each refresh.
    test_view::unattended(*prover) = true;
    test_view::refresh_from(*prover) = w.node.height();
    prover->set_offline(false);
    if (!prover->init(w.node.address(), boost::none, "", 0, true, plain))
      throw std::runtime_error("init failed");
    paid = w.txs.build_rct(
      {w.next_input()}, {{address, 5 * unit, false}, {address, 3 * unit, false}, {address, 2 * unit, false}}, test_fee);
    to_sub = w.txs.build_rct({w.next_input()}, {{sub2, unit, true}}, test_fee);
    submit(paid);
    submit(to_sub);
    mine(1);
    refresh();
    if (test_view::transfers(*prover).size() != 4)
      throw std::runtime_error("the prover does not hold its four outputs");
  }
  void refresh()
  {
    unlocked(*prover, [&] { prover->refresh(true); });
  }
  std::size_t index_of(std::uint64_t amount) const
  {
    const auto& ts = test_view::transfers(*prover);
    for (std::size_t i = 0; i < ts.size(); ++i)
      if (ts[i].amount() == amount)
        return i;
    throw std::runtime_error("no output of that amount");
  }
  std::string prove(const boost::optional<std::pair<std::uint32_t, std::uint64_t>>& request, const std::string& message)
  {
    return unlocked(*prover, [&] { return prover->get_reserve_proof(request, message); });
  }
  // The amounts of the proof's entries, in entry order, from the prover's records.
  std::vector<std::uint64_t> amounts(const std::string& proof) const
  {
    tools::reserve_proof_payload payload;
    int version = 0;
    tools::read_reserve_proof_text(proof, false, payload, version);
    std::vector<std::uint64_t> out;
    for (const auto& e : payload.proofs)
      out.push_back(test_view::transfers(*prover).at(test_view::key_images(*prover).at(e.key_image)).amount());
    return out;
  }
};

reserve_world& reserve()
{
  static reserve_world r;
  return r;
}

tools::reserve_proof_payload payload_of(const std::string& proof)
{
  tools::reserve_proof_payload payload;
  int version = 0;
  tools::read_reserve_proof_text(proof, false, payload, version);
  return payload;
}

std::string text_of(const tools::reserve_proof_payload& payload)
{
  std::string blob;
  if (!tools::write_exchange_payload(payload, blob))
    throw std::runtime_error("not written");
  return "ReserveProofV2" + tools::base58::encode(blob);
}

std::string reserve_case(const std::string& proof, const std::string& message, const zazorededa::account_public_address& a)
{
  return "{\"op\": \"reserve_proof_check\", \"store\": " + q(world().node.data_dir() + "/fake/lmdb") +
         ", \"message\": " + q(hex_text(message)) + ", \"spend\": " + q(hex_of(a.m_spend_public_key)) +
         ", \"view\": " + q(hex_of(a.m_view_public_key)) + ", \"proof\": " + q(proof) + "}";
}

struct checked
{
  bool held = false;
  std::uint64_t total = 0, spent = 0;
  std::string error;
};
checked check_reserve(tools::vivero2& c, const zazorededa::account_public_address& a, const std::string& message,
                      const std::string& proof)
{
  checked r;
  r.total = r.spent = 99;
  r.error = error_of([&] { r.held = c.check_reserve_proof(a, message, proof, r.total, r.spent); });
  return r;
}
} // namespace

TEST(reserve_proofs, an_amount_takes_the_fewest_outputs_of_the_account)
{
  reserve_world& r = reserve();
  tools::vivero2& c = stranger_online();
  const std::string message = "reserves of account 0";
  // The output at (0, 2) stays out of the amount cases.
  r.prover->freeze(r.index_of(unit));
  struct row
  {
    std::uint64_t amount;
    std::vector<std::uint64_t> proven;
    std::string error;
  };
  const std::vector<row> rows = {
    {3 * unit, {3 * unit}, ""},
    {6 * unit, {5 * unit, 3 * unit}, ""},
    {2 * unit + 1, {3 * unit}, ""},
    {10 * unit, {5 * unit, 3 * unit, 2 * unit}, ""},
    {11 * unit, {}, "Not enough balance in this account for the requested minimum reserve amount"},
    {0, {}, "Proved amount must be greater than 0"},
  };
  for (const row& w : rows)
  {
    SCOPED_TRACE(w.amount);
    std::string proof;
    EXPECT_EQ(w.error, error_of([&] { proof = r.prove(std::make_pair(0u, w.amount), message); }));
    if (!w.error.empty())
      continue;
    EXPECT_EQ(w.proven, r.amounts(proof));
    const checked k = check_reserve(c, r.address, message, proof);
    EXPECT_EQ("", k.error);
    EXPECT_TRUE(k.held);
    std::uint64_t sum = 0;
    for (std::uint64_t a : w.proven)
      sum += a;
    EXPECT_EQ(sum, k.total);
    EXPECT_EQ(0u, k.spent);
  }
  // Another account holds nothing.
  EXPECT_EQ("Not enough balance in this account for the requested minimum reserve amount",
            error_of([&] { r.prove(std::make_pair(1u, unit), message); }));
  r.prover->thaw(r.index_of(unit));

  // One output received at (0, 2): the standard address's pair and that subaddress's.
  const std::string one = r.prove(std::make_pair(0u, unit), message);
  EXPECT_EQ(std::vector<std::uint64_t>{unit}, r.amounts(one));
  const tools::reserve_proof_payload p = payload_of(one);
  ASSERT_EQ(2u, p.subaddr_spendkeys.size());
  EXPECT_EQ(1u, p.subaddr_spendkeys.count(r.address.m_spend_public_key));
  EXPECT_EQ(1u, p.subaddr_spendkeys.count(r.sub2.m_spend_public_key));
  const checked k = check_reserve(c, r.address, message, one);
  EXPECT_TRUE(k.held) << k.error;
  EXPECT_EQ(unit, k.total);
  // Only against the standard address: a subaddress that received nothing proven is not
  // in it, and the one that did cannot carry the view key's proofs.
  const zazorededa::account_public_address sub1 = hw::get_device("default").get_subaddress(prover_account().keys, {0, 1});
  EXPECT_EQ("The given address isn't found in the proof", check_reserve(c, sub1, message, one).error);
  const checked as_sub = check_reserve(c, r.sub2, message, one);
  EXPECT_EQ("", as_sub.error);
  EXPECT_FALSE(as_sub.held);

  // Frozen outputs are never proven: all frozen, nothing to prove.
  for (std::size_t i = 0; i < 4; ++i)
    r.prover->freeze(i);
  EXPECT_EQ("Zero balance", error_of([&] { r.prove(boost::none, message); }));
  for (std::size_t i = 0; i < 4; ++i)
    r.prover->thaw(i);
  // A view-only wallet of the owner cannot make one.
  test_view::watch_only(*r.prover) = true;
  EXPECT_EQ("Reserve proof can only be generated by a full wallet", error_of([&] { r.prove(boost::none, message); }));
  test_view::watch_only(*r.prover) = false;
}

TEST(reserve_proofs, everything_checked_by_a_stranger_and_the_model)
{
  reserve_world& r = reserve();
  tools::vivero2& c = stranger_online();
  const std::string message = "all of it\x01";
  const std::string proof = r.prove(boost::none, message);
  EXPECT_EQ(0u, proof.rfind("ReserveProofV2", 0));
  std::vector<std::uint64_t> proven = r.amounts(proof);
  std::sort(proven.begin(), proven.end());
  EXPECT_EQ((std::vector<std::uint64_t>{unit, 2 * unit, 3 * unit, 5 * unit}), proven);
  const checked k = check_reserve(c, r.address, message, proof);
  EXPECT_TRUE(k.held) << k.error;
  EXPECT_EQ(11 * unit, k.total);
  EXPECT_EQ(0u, k.spent);

  // The model reads the body by hand and checks every signature against the node's store.
  const std::vector<std::string> lines =
    model({reserve_case(proof, message, r.address), reserve_case(proof, "other", r.address)}, temp_folder());
  ASSERT_EQ(2u, lines.size()) << joined(lines);
  const std::string head = "entries 4 sizes 226,226,226,226 pairs 2 tx 1111 images 1111 keys 1111 signed 11 received ";
  const std::string tail = " total " + std::to_string(11 * unit);
  EXPECT_EQ(0u, lines[0].find(head)) << lines[0];
  ASSERT_GT(lines[0].size(), tail.size());
  EXPECT_EQ(tail, lines[0].substr(lines[0].size() - tail.size())) << lines[0];
  EXPECT_EQ(std::string::npos, lines[1].find("tx 1")) << lines[1];
  EXPECT_NE(std::string::npos, lines[1].find("signed 00")) << lines[1];

  // Each class of byte changed in turn: refused (false or an error), never a crash.
  const tools::reserve_proof_payload good = payload_of(proof);
  auto body_change = [&](auto&& edit) {
    tools::reserve_proof_payload p = good;
    edit(p);
    return text_of(p);
  };
  auto flip = [](auto& pod, std::size_t at = 0) { reinterpret_cast<unsigned char*>(&pod)[at] ^= 1; };
  struct change
  {
    const char* what;
    std::string text;
    std::string message;
    zazorededa::account_public_address address;
    std::string error; // empty: false
  };
  std::string v1 = proof;
  v1[13] = '1';
  std::string v3 = proof;
  v3[13] = '3';
  const zazorededa::account_public_address& a = r.address;
  std::vector<change> changes = {
    {"header V1", v1, message, a, ""},
    {"header V3", v3, message, a, "Signature header check error"},
    {"header alone", "ReserveProofV2", message, a, "Failed to parse reserve proof signature data"},
    {"not base58", proof.substr(0, 20) + "0" + proof.substr(21), message, a, "Signature decoding error"},
    {"a base58 character", proof.substr(0, 30) + (proof[30] == '2' ? '3' : '2') + proof.substr(31), message, a, "?"},
    {"the last base58 character", proof.substr(0, proof.size() - 1) + (proof.back() == '2' ? '3' : '2'), message, a, "?"},
    {"one byte appended", body_change([](auto&) {}) , message, a, ""},
    {"message", proof, message + ".", a, ""},
    {"address", proof, message, world().stranger.address(), "The given address isn't found in the proof"},
  };
  // The appended byte.
  {
    std::string blob;
    tools::write_exchange_payload(good, blob);
    changes[6].text = "ReserveProofV2" + tools::base58::encode(blob + std::string(1, '\0'));
    changes[6].error = "Failed to parse reserve proof signature data";
  }
  for (std::size_t e : {std::size_t(0), good.proofs.size() - 1})
  {
    changes.push_back({"txid", body_change([&](auto& p) { flip(p.proofs[e].txid, 5); }), message, a, "?"});
    changes.push_back({"index_in_tx", body_change([&](auto& p) { p.proofs[e].index_in_tx += 1; }), message, a, "?"});
    changes.push_back({"index_in_tx far", body_change([&](auto& p) { p.proofs[e].index_in_tx = 1u << 20; }), message,
                       a, "index_in_tx is out of bound"});
    changes.push_back({"shared_secret", body_change([&](auto& p) { flip(p.proofs[e].shared_secret, 3); }), message, a, "?"});
    changes.push_back({"key_image", body_change([&](auto& p) { flip(p.proofs[e].key_image, 7); }), message, a, "?"});
    changes.push_back({"shared_secret_signature c",
                       body_change([&](auto& p) { flip(p.proofs[e].shared_secret_signature, 1); }), message, a, ""});
    changes.push_back({"shared_secret_signature r",
                       body_change([&](auto& p) { flip(p.proofs[e].shared_secret_signature, 33); }), message, a, ""});
    changes.push_back({"key_image_signature c",
                       body_change([&](auto& p) { flip(p.proofs[e].key_image_signature, 1); }), message, a, ""});
    changes.push_back({"key_image_signature r",
                       body_change([&](auto& p) { flip(p.proofs[e].key_image_signature, 40); }), message, a, ""});
  }
  for (const auto& pair : good.subaddr_spendkeys)
  {
    const crypto::public_key key = pair.first;
    changes.push_back({"pair key", body_change([&](auto& p) {
                         crypto::signature sig = p.subaddr_spendkeys.at(key);
                         p.subaddr_spendkeys.erase(key);
                         crypto::public_key other = key;
                         flip(other, 2);
                         p.subaddr_spendkeys.emplace(other, sig);
                       }),
                       message, a, "?"});
    changes.push_back({"pair signature", body_change([&](auto& p) { flip(p.subaddr_spendkeys.at(key), 2); }), message,
                       a, ""});
  }
  changes.push_back({"one pair dropped", body_change([&](auto& p) {
                       for (auto it = p.subaddr_spendkeys.begin(); it != p.subaddr_spendkeys.end(); ++it)
                         if (it->first != a.m_spend_public_key)
                         {
                           p.subaddr_spendkeys.erase(it);
                           break;
                         }
                     }),
                     message, a, "The address doesn't seem to have received the fund"});
  changes.push_back({"an entry dropped", body_change([&](auto& p) { p.proofs.pop_back(); }), message, a, ""});
  for (const change& ch : changes)
  {
    SCOPED_TRACE(ch.what);
    const checked t = check_reserve(c, ch.address, ch.message, ch.text);
    EXPECT_FALSE(t.held) << t.error;
    if (ch.error != "?")
    {
      EXPECT_EQ(ch.error, t.error);
    }
  }
}

TEST(reserve_proofs_standin, refusals_before_anything_is_fetched)
{
  namespace ps = orvik::serialization;
  using rpc_client_test::reply;
  reserve_world& r = reserve();
  const std::string message = "m";
  const std::string proof = r.prove(boost::none, message);
  tools::reserve_proof_payload twice = payload_of(proof);
  twice.proofs.push_back(twice.proofs.front());
  tools::reserve_proof_payload same_output = payload_of(proof);
  same_output.proofs.push_back(same_output.proofs.front());
  same_output.proofs.back().key_image = same_output.proofs[1].key_image;
  same_output.proofs[1].key_image.data[0] ^= 1;
  struct row
  {
    const char* name;
    std::uint32_t version;
    std::string text;
    zazorededa::account_public_address address;
    std::string error;
  };
  const std::vector<row> rows = {
    {"a repeated output", (3u << 16) | 9u, text_of(twice), r.address, "Duplicate key image in reserve proof"},
    {"a repeated output under another key image", (3u << 16) | 9u, text_of(same_output), r.address,
     "Duplicate output in reserve proof"},
    {"another address", (3u << 16) | 9u, proof, world().stranger.address(), "The given address isn't found in the proof"},
    {"a subaddress", (3u << 16) | 9u, proof,
     hw::get_device("default").get_subaddress(prover_account().keys, {0, 1}),
     "The given address isn't found in the proof"},
    {"an old daemon", 0xffffu, proof, r.address, "Daemon RPC version is too old"},
  };
  for (const row& w : rows)
  {
    SCOPED_TRACE(w.name);
    daemon_standin::standin_server server({}, {});
    std::string error;
    ASSERT_TRUE(server.start(error)) << error;
    server.script().add_method_reply("get_version", reply({{"version", ps::storage_entry(w.version)},
                                                            {"release", ps::storage_entry(false)}}));
    server.script().add_method_reply("get_info", reply({{"height", ps::storage_entry(std::uint64_t(27))},
                                                        {"target_height", ps::storage_entry(std::uint64_t(27))}}));
    auto c = wallet_of(stranger());
    c->set_offline(false);
    c->allow_mismatched_daemon_version(true);
    ASSERT_TRUE(c->init("127.0.0.1:" + std::to_string(server.port()), boost::none, "", 0, true, plain));
    const checked k = check_reserve(*c, w.address, message, w.text);
    EXPECT_EQ(w.error, k.error);
    // Untouched on a failure before the sums.
    EXPECT_EQ(99u, k.total);
    EXPECT_EQ(99u, k.spent);
    for (const auto& q : server.requests())
    {
      EXPECT_NE("/gettransactions", q.target);
      EXPECT_NE("/is_key_image_spent", q.target);
    }
  }
  // Offline: no daemon at all.
  auto offline = online(stranger());
  offline->set_offline(true);
  EXPECT_EQ("Failed to connect to daemon: " + offline->get_daemon_address(),
            check_reserve(*offline, r.address, message, proof).error);
}

namespace
{
std::vector<tools::pending_tx> sweep_one(reserve_world& r, const crypto::key_image& ki)
{
  return unlocked(*r.prover, [&] {
    return r.prover->create_transactions_single(ki, world().stranger.address(), false, 1, 15, 0, {});
  });
}
} // namespace

TEST(reserve_proofs, spent_grows_once_the_owner_spends_and_depths_settle)
{
  reserve_world& r = reserve();
  tools::vivero2& c = stranger_online();
  const std::string message = "before and after";
  const std::string before = r.prove(boost::none, message);
  // The outputs unlock; the owner sweeps the one of 2 units to the stranger.
  mine(10);
  r.refresh();
  const crypto::key_image spent_image = test_view::transfers(*r.prover).at(r.index_of(2 * unit)).m_key_image;
  const std::vector<tools::pending_tx> sweep = sweep_one(r, spent_image);
  ASSERT_EQ(1u, sweep.size());
  r.prover->commit_tx(sweep[0]);
  const crypto::hash sweep_id = zazorededa::get_transaction_hash(sweep[0].tx);

  // In the pool already: the daemon reports the key image, the old proof shows it spent.
  checked k = check_reserve(c, r.address, message, before);
  EXPECT_TRUE(k.held) << k.error;
  EXPECT_EQ(11 * unit, k.total);
  EXPECT_EQ(2 * unit, k.spent);
  // A spend still in the pool does not count for the owner: the output is still proven.
  const std::string during = r.prove(boost::none, message);
  EXPECT_EQ(4u, payload_of(during).proofs.size());
  k = check_reserve(c, r.address, message, during);
  EXPECT_TRUE(k.held) << k.error;
  EXPECT_EQ(11 * unit, k.total);
  EXPECT_EQ(2 * unit, k.spent);

  // An entry naming a transaction in the pool.
  tools::reserve_proof_payload pooled = payload_of(during);
  pooled.proofs.resize(1);
  pooled.proofs[0].txid = sweep_id;
  pooled.proofs[0].index_in_tx = 0;
  EXPECT_EQ("Tx is unconfirmed", check_reserve(c, r.address, message, text_of(pooled)).error);

  // Depths: a checker whose cached daemon height is older than the block. The proof check
  // counts from that cached height, the key check takes the daemon's own count.
  auto late = online(stranger());
  auto now = std::make_shared<std::time_t>(std::time(nullptr));
  late->set_clock([now] { return *now; });
  ASSERT_TRUE(late->check_connection());
  mine(1);
  const std::string out_proof = r.prover->get_tx_proof(sweep_id, world().stranger.address(), false, "depth");
  crypto::secret_key tx_key;
  std::vector<crypto::secret_key> additional;
  ASSERT_TRUE(r.prover->get_tx_key(sweep_id, tx_key, additional));
  std::uint64_t received = 0, proof_depth = 99, key_depth = 99;
  bool in_pool = true;
  ASSERT_TRUE(late->check_tx_proof(sweep_id, world().stranger.address(), false, "depth", out_proof, received, in_pool,
                                   proof_depth));
  EXPECT_FALSE(in_pool);
  EXPECT_GT(received, 0u);
  late->check_tx_key(sweep_id, tx_key, additional, world().stranger.address(), received, in_pool, key_depth);
  EXPECT_EQ(0u, proof_depth);
  EXPECT_EQ(1u, key_depth);
  // Once the cached height is stale, the proof check asks again.
  *now += 30;
  ASSERT_TRUE(late->check_tx_proof(sweep_id, world().stranger.address(), false, "depth", out_proof, received, in_pool,
                                   proof_depth));
  EXPECT_EQ(1u, proof_depth);

  // Mined: spent for the owner too, and no longer proven.
  r.refresh();
  const std::string after = r.prove(boost::none, message);
  std::vector<std::uint64_t> left = r.amounts(after);
  std::sort(left.begin(), left.end());
  EXPECT_EQ((std::vector<std::uint64_t>{unit, 3 * unit, 5 * unit}), left);
  k = check_reserve(c, r.address, message, after);
  EXPECT_TRUE(k.held) << k.error;
  EXPECT_EQ(9 * unit, k.total);
  EXPECT_EQ(0u, k.spent);
}
