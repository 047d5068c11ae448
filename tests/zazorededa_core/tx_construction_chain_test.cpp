// Transactions of the construction core over the spendable test chain, each checked three
// ways: the test node accepts it into its pool and mines it, the independent reader
// parses it and the signature and range-proof models verify it, and its recipients find
// their outputs and open their amounts; a staking deposit passes the deposit check. One
// node and one store copy serve the whole suite.
#include <gtest/gtest.h>

#include <sodium.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "construction_support.h"
#include "orvik/hex.h"
#include "orvik/net/http_client.h"
#include "orvik/storages/http_abstract_invoke.h"
#include "ringct/rctOps.h"
#include "rpc/core_rpc_server_commands_defs.h"
#include "staking/tvrl_staking.h"
#include "test_paths.h"
#include "zazorededa_basic/staking_rules.h"
#include "zazorededa_basic/tx_extra.h"
#include "zazorededa_basic/zazorededa_format_utils.h"
#include "zazorededa_core/tx_construction.h"

using namespace zazorededa;
using namespace construction_test;

namespace {

// Declared here, so that a helper of the same name in this unnamed namespace (a unit
// compiled with other suites' sources has one namespace for all) is an ambiguity the
// compiler reports, not a silent replacement of these.
using construction_test::pay;
using construction_test::subaddress_of;

const rct::RCTConfig bp_plus_chain{rct::range_proof_kinds::padded_bulletproof, 4};
constexpr std::chrono::milliseconds call_timeout{300000};

std::string hex_of_bytes(const void* data, std::size_t size)
{
  return orvik::to_hex::string(orvik::span<const std::uint8_t>(static_cast<const std::uint8_t*>(data), size));
}
std::string blob_hex(const transaction& tx)
{
  const blobdata blob = tx_to_blob(tx);
  return hex_of_bytes(blob.data(), blob.size());
}
std::string id_of(const transaction& tx) { return orvik::to_hex::bytes_of(get_transaction_hash(tx)); }

struct built_tx
{
  std::string name;
  transaction tx;
  crypto::secret_key tx_key;
  std::vector<crypto::secret_key> additional;
  std::vector<tx_destination_entry> dsts; // in output order
};

// The suite's transactions, built once, sent to one node and mined in one block.
class chain_suite : public ::testing::Test
{
protected:
  static void SetUpTestSuite()
  {
    auto& chain = chain_sources::shared();
    const auto& miner = chain.miner();
    const auto& recipient = chain.recipient();
    const account_public_address one = subaddress_of(recipient, 1), two = subaddress_of(recipient, 2);

    auto make = [&](const std::string& name, std::size_t inputs, std::vector<tx_destination_entry> to,
                    const std::vector<std::uint8_t>& extra) {
      built_tx b;
      b.name = name;
      std::vector<tx_source_entry> sources;
      std::uint64_t total = 0;
      for (std::size_t i = 0; i < inputs; ++i)
      {
        sources.push_back(chain.take());
        total += sources.back().amount;
      }
      for (const auto& d : to)
        total -= d.amount;
      to.push_back(pay(miner.address(), total - fee));
      if (!construct_tx_and_get_tx_key(miner.keys, chain.miner_subaddresses(), sources, to, miner.address(), extra,
                                       b.tx, b.tx_key, b.additional, true, bp_plus_chain, true))
        throw std::runtime_error("construction failed: " + name);
      b.dsts = to;
      s_txs.push_back(std::move(b));
    };
    make("plain payment", 1, {pay(recipient.address(), 123456789)}, {});
    make("one subaddress", 1, {pay(one, 222222222, true)}, {});
    make("mixed payment", 2, {pay(recipient.address(), 3333), pay(two, 4444, true)}, {});
    make("short payment id", 2, {pay(recipient.address(), 555555)}, extra_with_short_id(0x5c));

    s_dir = std::make_unique<store_test::temp_dir>();
    s_node = std::make_unique<spend_chain::node>(spend_chain::fixture_folder(), s_dir->path + "/node");
    s_http = std::make_unique<orvik::net_utils::http::http_simple_client>();
    s_http->set_server("127.0.0.1", std::to_string(s_node->port()), boost::none,
                       orvik::net_utils::ssl_support_t::disabled);
    for (const built_tx& b : s_txs)
    {
      COMMAND_RPC_SEND_RAW_TX::request req{};
      req.tx_as_hex = blob_hex(b.tx);
      COMMAND_RPC_SEND_RAW_TX::response res{};
      const bool sent = orvik::net_utils::invoke_http_json("/sendrawtransaction", req, res, *s_http, call_timeout);
      std::string status = sent ? res.status : "no answer";
      for (const auto& [flag, text] : {std::pair<bool, const char*>{res.low_mixin, "low_mixin"},
                                       {res.double_spend, "double_spend"}, {res.invalid_input, "invalid_input"},
                                       {res.invalid_output, "invalid_output"}, {res.too_big, "too_big"},
                                       {res.overspend, "overspend"}, {res.fee_too_low, "fee_too_low"},
                                       {res.too_few_outputs, "too_few_outputs"},
                                       {res.sanity_check_failed, "sanity_check_failed"}})
        if (flag)
          status += std::string(" ") + text;
      s_send_status.push_back(status + (res.reason.empty() ? "" : " " + res.reason));
    }
    s_start_height = s_node->height();
    s_node->mine_blocks(1, spend_chain::address_of(miner));
  }

  static void TearDownTestSuite()
  {
    s_http.reset();
    s_node.reset();
    s_dir.reset();
    s_txs.clear();
  }

  static std::vector<built_tx> s_txs;
  static std::vector<std::string> s_send_status;
  static std::unique_ptr<store_test::temp_dir> s_dir;
  static std::unique_ptr<spend_chain::node> s_node;
  static std::unique_ptr<orvik::net_utils::http::http_simple_client> s_http;
  static std::uint64_t s_start_height;
};

std::vector<built_tx> chain_suite::s_txs;
std::vector<std::string> chain_suite::s_send_status;
std::unique_ptr<store_test::temp_dir> chain_suite::s_dir;
std::unique_ptr<spend_chain::node> chain_suite::s_node;
std::unique_ptr<orvik::net_utils::http::http_simple_client> chain_suite::s_http;
std::uint64_t chain_suite::s_start_height = 0;


TEST_F(chain_suite, the_node_accepts_and_mines_every_transaction)
{
  ASSERT_EQ(s_txs.size(), s_send_status.size());
  std::ifstream node_log(s_dir->path + "/node/tavrel-testnode.log");
  const std::string node_said((std::istreambuf_iterator<char>(node_log)), std::istreambuf_iterator<char>());
  for (std::size_t i = 0; i < s_txs.size(); ++i)
    EXPECT_EQ("OK", s_send_status[i]) << s_txs[i].name << "\n" << node_said;
  COMMAND_RPC_GET_TRANSACTIONS::request req{};
  for (const built_tx& b : s_txs)
    req.txs_hashes.push_back(id_of(b.tx));
  COMMAND_RPC_GET_TRANSACTIONS::response res{};
  ASSERT_TRUE(orvik::net_utils::invoke_http_json("/gettransactions", req, res, *s_http, call_timeout));
  ASSERT_EQ("OK", res.status);
  EXPECT_TRUE(res.missed_tx.empty());
  ASSERT_EQ(s_txs.size(), res.txs.size());
  for (const auto& e : res.txs)
  {
    SCOPED_TRACE(e.tx_hash);
    EXPECT_FALSE(e.in_pool);
    EXPECT_EQ(s_start_height, e.block_height);
  }
}

TEST_F(chain_suite, the_independent_reader_and_signature_models_verify_them)
{
  const std::string list = s_dir->path + "/built.txt";
  {
    std::ofstream out(list);
    // Two transactions keep the slow models short: one input and two, two and three outputs.
    for (std::size_t i : {std::size_t{0}, std::size_t{2}})
      out << id_of(s_txs[i].tx) << " " << blob_hex(s_txs[i].tx) << "\n";
  }
  const std::string source = test_paths::source_dir();
  const std::string command = "/usr/bin/python3 '" + source + "/tests/functional/wallet/constructed_tx_check.py' '" +
                              spend_chain::fixture_folder() + "' '" + source + "' '" + list + "' > '" + s_dir->path +
                              "/check.log' 2>&1";
  const int status = std::system(command.c_str());
  std::ifstream in(s_dir->path + "/check.log");
  const std::string said((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(0, status) << said;
  EXPECT_NE(std::string::npos, said.find("2 passed, 0 failed")) << said;
}

TEST_F(chain_suite, a_plain_payment_has_r_times_g_a_dummy_id_and_no_additional_keys)
{
  const built_tx& b = s_txs[0];
  const auto& recipient = chain_sources::shared().recipient();
  crypto::public_key expected_r;
  ASSERT_TRUE(crypto::secret_key_to_public_key(b.tx_key, expected_r));
  EXPECT_EQ(expected_r, get_tx_pub_key_from_extra(b.tx));
  EXPECT_TRUE(get_additional_tx_pub_keys_from_extra(b.tx).empty());
  EXPECT_TRUE(b.additional.empty());
  const auto dummy = decrypted_short_id(b.tx, recipient);
  ASSERT_TRUE(dummy.has_value());
  EXPECT_EQ(crypto::hash8{}, *dummy);
  const auto found = outputs_for(b.tx, recipient, recipient.address().m_spend_public_key);
  ASSERT_EQ(1u, found.size());
  EXPECT_EQ(123456789u, found[0].amount);
  EXPECT_EQ(recipient.address(), b.dsts[found[0].index].addr);
}

TEST_F(chain_suite, one_subaddress_alone_gets_r_times_its_spend_key)
{
  const built_tx& b = s_txs[1];
  const auto& chain = chain_sources::shared();
  const account_public_address one = subaddress_of(chain.recipient(), 1);
  const rct::key r_d = rct::scalarmultKey(rct::pk2rct(one.m_spend_public_key), rct::to_key(b.tx_key));
  EXPECT_EQ(rct::rct2pk(r_d), get_tx_pub_key_from_extra(b.tx));
  EXPECT_TRUE(get_additional_tx_pub_keys_from_extra(b.tx).empty());
  const auto found = outputs_for(b.tx, chain.recipient(), one.m_spend_public_key);
  ASSERT_EQ(1u, found.size());
  EXPECT_EQ(222222222u, found[0].amount);
  // The change is the sender's own, found with its view key against R.
  const auto change = outputs_for(b.tx, chain.miner(), chain.miner().address().m_spend_public_key);
  ASSERT_EQ(1u, change.size());
  EXPECT_NE(found[0].index, change[0].index);
}

TEST_F(chain_suite, a_mixed_payment_carries_one_additional_key_per_output)
{
  const built_tx& b = s_txs[2];
  const auto& chain = chain_sources::shared();
  const account_public_address two = subaddress_of(chain.recipient(), 2);
  const auto additional = get_additional_tx_pub_keys_from_extra(b.tx);
  ASSERT_EQ(3u, b.tx.vout.size());
  ASSERT_EQ(3u, additional.size());
  ASSERT_EQ(3u, b.additional.size());
  for (std::size_t i = 0; i < 3; ++i)
  {
    // s·D for a subaddress, s·G otherwise, in output order.
    const rct::key expected = b.dsts[i].is_subaddress
                                ? rct::scalarmultKey(rct::pk2rct(b.dsts[i].addr.m_spend_public_key),
                                                     rct::to_key(b.additional[i]))
                                : rct::scalarmultBase(rct::to_key(b.additional[i]));
    EXPECT_EQ(rct::rct2pk(expected), additional[i]);
  }
  const auto main_found = outputs_for(b.tx, chain.recipient(), chain.recipient().address().m_spend_public_key);
  const auto sub_found = outputs_for(b.tx, chain.recipient(), two.m_spend_public_key);
  ASSERT_EQ(1u, main_found.size());
  ASSERT_EQ(1u, sub_found.size());
  EXPECT_EQ(3333u, main_found[0].amount);
  EXPECT_EQ(4444u, sub_found[0].amount);
  // Three destinations: no dummy payment id.
  EXPECT_FALSE(decrypted_short_id(b.tx, chain.recipient()).has_value());
}

TEST_F(chain_suite, a_short_payment_id_reaches_its_single_recipient)
{
  const built_tx& b = s_txs[3];
  const auto& chain = chain_sources::shared();
  const auto id = decrypted_short_id(b.tx, chain.recipient());
  ASSERT_TRUE(id.has_value());
  crypto::hash8 expected;
  std::memset(expected.data, 0x5c, 8);
  EXPECT_EQ(expected, *id);
  // The extra carries the id encrypted, not in the clear.
  const std::string extra_hex = hex_of_bytes(b.tx.extra.data(), b.tx.extra.size());
  EXPECT_EQ(std::string::npos, extra_hex.find("5c5c5c5c5c5c5c5c"));
  ASSERT_EQ(2u, b.tx.vin.size());
  EXPECT_GT(std::memcmp(&std::get<txin_to_key>(b.tx.vin[0]).k_image, &std::get<txin_to_key>(b.tx.vin[1]).k_image, 32),
            0);
  const auto found = outputs_for(b.tx, chain.recipient(), chain.recipient().address().m_spend_public_key);
  ASSERT_EQ(1u, found.size());
  EXPECT_EQ(555555u, found[0].amount);
}

TEST(tx_construction_staking, a_deposit_passes_the_deposit_check)
{
  ASSERT_GE(sodium_init(), 0);
  auto& chain = chain_sources::shared();
  std::vector<tx_source_entry> sources = {chain.take()};
  const std::uint64_t principal = 250000000, change = 1000;
  std::vector<tx_destination_entry> dsts = {pay(chain.miner().address(), principal),
                                            pay(chain.miner().address(), change)};
  std::vector<std::uint16_t> terms = {90, 0};
  transaction tx;
  crypto::secret_key key;
  crypto::public_key pub;
  hw::get_device("default").generate_keys(pub, key);
  ASSERT_TRUE(construct_staking_tx_with_tx_key(chain.miner().keys, chain.miner_subaddresses(), sources, dsts,
                                               chain.miner().address(), {}, tx, key, {}, true, bp_plus_chain, true, true,
                                               terms));
  // The stake keeps its principal and term in the target while the amount field is 0.
  std::size_t stake_at = tx.vout.size();
  for (std::size_t i = 0; i < tx.vout.size(); ++i)
  {
    EXPECT_EQ(0u, tx.vout[i].amount);
    if (std::holds_alternative<txout_to_stake>(tx.vout[i].target))
      stake_at = i;
  }
  ASSERT_LT(stake_at, tx.vout.size());
  const auto& stake = std::get<txout_to_stake>(tx.vout[stake_at].target);
  EXPECT_EQ(principal, stake.principal);
  EXPECT_EQ(90u, stake.term_days);
  EXPECT_EQ(principal, dsts[stake_at].amount);
  // A public commitment (mask 1) for the stake; the change stays blinded.
  EXPECT_EQ(rct::zeroCommit(principal), tx.rct_signatures.outPk[stake_at].mask);
  EXPECT_FALSE(rct::zeroCommit(change) == tx.rct_signatures.outPk[1 - stake_at].mask);

  auto& store = chain.store();
  tvrl_staking::funding_ledger ledger;
  ledger.output = [&](std::uint64_t index, tvrl_staking::funding_output& out) {
    if (index >= store.get_num_outputs(0))
      return false;
    const output_data_t d = store.get_output_key(0, index);
    out.key = d.pubkey;
    out.commitment = d.commitment;
    out.unlocked = true;
    out.stake = false;
    return true;
  };
  ledger.key_image_spent = [&](const crypto::key_image& k) { return store.has_key_image(k); };
  const auto ctx = tvrl_staking::make_context(MAINNET, store.get_block_hash_from_height(0), 17, 1700000000);
  std::vector<tvrl_staking::lock_candidate> locks;
  ASSERT_EQ(0, tvrl_staking::validate_funded_deposit(tx, ctx, tvrl_staking::STAKING_BUDGET, ledger, locks));
  ASSERT_EQ(1u, locks.size());
  EXPECT_EQ(stake_at, locks[0].output_index);
  EXPECT_EQ(principal, locks[0].principal);
  EXPECT_EQ(300u * (principal / 10000), locks[0].reward);
}

} // namespace
