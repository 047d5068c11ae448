// The transfer and sweep planners end to end: a wallet A whose coinbases are mined on top
// of a copy of the spendable chain pays a wallet B, and sweeps, through the real test
// node. Every transaction is built by the planners, sent with commit_tx, admitted by the
// node's pool and mined; what arrives is read back by B's own refresh, fees against the
// node's fee levels, and the trace lines against figures taken from the transactions the
// node holds. A third wallet keeps its keys on the Ledger simulator: its payments are
// planned with the device in fake mode and signed for real on it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <variant>
#include <vector>

#include "build_log_check.h"
#include "common/system.h"
#include "common/threadpool.h"
#include "device/device.hpp"
#include "support/files_support.h"
#include "known_random_state.h"
#include "ledger_sim/ledger_sim.hpp"
#include "log_capture.h"
#include "orvik/hex.h"
#include "orvik/net/http_client.h"
#include "orvik/storages/http_abstract_invoke.h"
#include "support/refresh_support.h"
#include "ringct/rctOps.h"
#include "ringct/rctSigs.h"
#include "rpc/core_rpc_server_commands_defs.h"
#include "spend_chain_node.h"
#include "tx_output_masks.h"
#include "wallet/errors/wallet_errors.h"
#include "wallet/spend/tx_size_estimate.h"
#include "zazorededa_basic/tx_checks.h"
#include "zazorededa_basic/tx_extra.h"
#include "zazorededa_basic/zazorededa_basic_impl.h"
#include "zazorededa_basic/zazorededa_format_utils.h"
#include "zazorededa_core/spent_output_keys.h"

// A namespace of its own: the suites compiled in the same unit have helpers of the same names.
namespace tx_planners_cases {

namespace
{
using namespace refresh_test;
using dsts_t = std::vector<zazorededa::tx_destination_entry>;

constexpr std::size_t fake_outputs = 15;
constexpr std::uint64_t coinbases_of_a = 16;
constexpr std::uint64_t coinbases_on_device = 2;
// Coinbases unlock 60 blocks on; the outputs of a transaction after 10.
constexpr std::uint64_t unlocking_blocks = 62;
// The chain's own transaction weight limit: half its full-reward zone of 300000, less the
// 600 kept for the coinbase.
constexpr std::uint64_t chain_tx_weight_limit = 300000 / 2 - 600;
const orvik::net_utils::ssl_support_t plain = orvik::net_utils::ssl_support_t::disabled;
constexpr std::chrono::milliseconds node_timeout{300000};

// Money text with 8 decimals, written here rather than taken from the code under test.
std::string money(std::uint64_t amount)
{
  std::string digits = std::to_string(amount);
  if (digits.size() < 9)
    digits.insert(0, 9 - digits.size(), '0');
  digits.insert(digits.size() - 8, ".");
  return digits;
}

// Transfer indices as the planner lists them: decimal, one space apart.
std::string joined(const std::vector<std::size_t>& indices)
{
  std::string out;
  for (std::size_t i : indices)
    out += (out.empty() ? "" : " ") + std::to_string(i);
  return out;
}

template <typename T> std::string hex_in_brackets(const T& pod) { return "<" + hex_of(pod) + ">"; }

zazorededa::tx_destination_entry dest(const zazorededa::account_public_address& a, std::uint64_t amount,
                                      bool subaddress = false, bool integrated = false)
{
  zazorededa::tx_destination_entry d;
  d.amount = amount;
  d.addr = a;
  d.is_subaddress = subaddress;
  d.is_integrated = integrated;
  d.address_text = integrated ? "integrated" : "";
  return d;
}

// An engine of the account, scanning from height on.
std::unique_ptr<tools::vivero2> wallet_of(const test_chain::test_account& account, const std::string& daemon,
                                          std::uint64_t height)
{
  std::unique_ptr<tools::vivero2> w = engine_test::make_engine(zazorededa::MAINNET);
  w->set_subaddress_lookahead(3, 10);
  test_view::create_in_memory(*w, account.keys);
  w->m_refresh_from_block_height = height;
  if (!w->init(daemon, boost::none, "", 0, true, plain))
    throw std::runtime_error("init failed");
  return w;
}

// The class and text of what f throws, "none" when nothing.
std::string failure_of(const std::function<void()>& f)
{
  try
  {
    f();
  }
  catch (const tools::error::zero_destination& e)
  {
    return std::string("zero_destination: ") + e.what();
  }
  catch (const tools::error::zero_amount& e)
  {
    return std::string("zero_amount: ") + e.what();
  }
  catch (const tools::error::tx_sum_overflow& e)
  {
    return std::string("tx_sum_overflow: ") + e.what() + ", fee " + std::to_string(e.fee());
  }
  catch (const tools::error::subtract_fee_from_bad_index& e)
  {
    return std::string("subtract_fee_from_bad_index: ") + e.what();
  }
  catch (const tools::error::not_enough_unlocked_money& e)
  {
    return std::string("not_enough_unlocked_money: ") + e.what();
  }
  catch (const tools::error::not_enough_money& e)
  {
    return std::string("not_enough_money: ") + e.what();
  }
  catch (const tools::error::wallet_internal_error& e)
  {
    return std::string("wallet_internal_error: ") + e.what();
  }
  catch (const std::exception& e)
  {
    return std::string("other: ") + e.what();
  }
  return "none";
}

class tx_planners_node : public ::testing::Test
{
protected:
  static void SetUpTestSuite()
  {
    s_dir.reset(new temp_folder);
    s_node.reset(new spend_chain::node(spend_chain::fixture_folder(), s_dir->path + "/node"));
    const std::uint64_t start = s_node->height();
    s_a = wallet_of(a_account(), s_node->address(), start);
    // Coinbases ten blocks apart are unrelated; a second input that is not needed is kept
    // out so that the cases know what each payment spends.
    s_a->m_min_output_value = 1;
    s_a->m_min_output_count = 1000;
    s_b = wallet_of(b_account(), s_node->address(), start);
    s_device.reset(new ledger_sim::simulator(device_account().keys.m_spend_secret_key,
                                             device_account().keys.m_view_secret_key));
    s_device->attach();
    s_on_device = device_wallet(s_node->address(), start);
    s_node->mine_blocks(coinbases_of_a, spend_chain::address_of(a_account()));
    s_node->mine_blocks(coinbases_on_device, spend_chain::address_of(device_account()));
    s_node->mine_blocks(unlocking_blocks, spend_chain::address_of(third_account()));
    // One more coinbase that stays locked: the balance and the unlocked balance differ.
    s_node->mine_blocks(1, spend_chain::address_of(a_account()));
    s_a->refresh(true);
    s_b->refresh(true);
    s_on_device->refresh(true);
  }
  static void TearDownTestSuite()
  {
    s_on_device.reset();
    s_device.reset();
    s_a.reset();
    s_b.reset();
    s_node.reset();
    s_dir.reset();
  }

  static test_chain::test_account a_account() { return test_chain::test_account::from_seed(0x706c616e6e657241ull); }
  static test_chain::test_account b_account() { return test_chain::test_account::from_seed(0x706c616e6e657242ull); }
  static test_chain::test_account third_account() { return test_chain::test_account::from_seed(0x706c616e6e657243ull); }
  static test_chain::test_account device_account() { return test_chain::test_account::from_seed(0x706c616e6e65724cull); }

  // An engine whose keys are on the simulated Ledger, scanning from height on; unattended,
  // so that no password is asked for the key images of what it receives.
  static std::unique_ptr<tools::vivero2> device_wallet(const std::string& daemon, std::uint64_t height)
  {
    std::unique_ptr<tools::vivero2> w = engine_test::make_engine(zazorededa::MAINNET, 1, true);
    w->restore("", orvik::wipeable_string("device"), "Ledger", false);
    w->m_refresh_from_block_height = height;
    if (!w->init(daemon, boost::none, "", 0, true, plain))
      throw std::runtime_error("init failed");
    return w;
  }

  static tools::vivero2& a() { return *s_a; }
  static tools::vivero2& b() { return *s_b; }
  static auto& transfers(tools::vivero2& w) { return test_view::transfers(w); }

  // The node's pool, and a transaction the node holds, decoded here.
  static std::vector<crypto::hash> pool()
  {
    orvik::net_utils::http::http_simple_client http;
    http.set_server("127.0.0.1", std::to_string(s_node->port()), boost::none, plain);
    zazorededa::COMMAND_RPC_GET_TRANSACTION_POOL_HASHES_BIN::request req{};
    zazorededa::COMMAND_RPC_GET_TRANSACTION_POOL_HASHES_BIN::response res{};
    if (!orvik::net_utils::invoke_http_bin("/get_transaction_pool_hashes.bin", req, res, http, node_timeout) ||
        res.status != "OK")
      throw std::runtime_error("no pool from the node");
    return res.tx_hashes;
  }
  static zazorededa::transaction node_tx(const crypto::hash& id, bool& in_pool)
  {
    orvik::net_utils::http::http_simple_client http;
    http.set_server("127.0.0.1", std::to_string(s_node->port()), boost::none, plain);
    zazorededa::COMMAND_RPC_GET_TRANSACTIONS::request req{};
    zazorededa::COMMAND_RPC_GET_TRANSACTIONS::response res{};
    req.txs_hashes.push_back(hex_of(id));
    if (!orvik::net_utils::invoke_http_json("/gettransactions", req, res, http, node_timeout) || res.txs.size() != 1)
      throw std::runtime_error("the node does not have the transaction");
    std::string blob;
    if (!orvik::from_hex::to_string(blob, res.txs[0].as_hex))
      throw std::runtime_error("not hex");
    zazorededa::transaction tx;
    if (!zazorededa::parse_and_validate_tx_from_blob(blob, tx))
      throw std::runtime_error("not a transaction");
    in_pool = res.txs[0].in_pool;
    return tx;
  }
  // The node's fee levels and mask.
  static std::pair<std::vector<std::uint64_t>, std::uint64_t> fee_levels()
  {
    orvik::net_utils::http::http_simple_client http;
    http.set_server("127.0.0.1", std::to_string(s_node->port()), boost::none, plain);
    zazorededa::COMMAND_RPC_GET_BASE_FEE_ESTIMATE::request req{};
    zazorededa::COMMAND_RPC_GET_BASE_FEE_ESTIMATE::response res{};
    req.grace_blocks = 10;
    if (!orvik::net_utils::invoke_http_json_rpc("/json_rpc", "get_fee_estimate", req, res, http, node_timeout) ||
        res.fees.size() != 4)
      throw std::runtime_error("no fee levels from the node");
    return {res.fees, res.quantization_mask};
  }

  // The transactions, read back from the node: each CLSAG and Bulletproof+ verifies under
  // the Python models, the signed message taken by the independent reader of the blob and
  // the ring members from the node's own store. Each case checks the transactions it made
  // (a few seconds each in the models); the others are the node's to check.
  static void expect_the_models_verify(const std::vector<crypto::hash>& ids)
  {
    const std::string list = s_dir->path + "/modelled.txt";
    {
      std::ofstream out(list);
      for (const crypto::hash& id : ids)
      {
        bool in_pool = true;
        const std::string blob = zazorededa::tx_to_blob(node_tx(id, in_pool));
        out << hex_of(id) << " "
            << orvik::to_hex::string({reinterpret_cast<const std::uint8_t*>(blob.data()), blob.size()}) << "\n";
      }
    }
    const std::string verdict = files_test::run(
      std::string(TAVREL_PYTHON) + " " +
      files_test::quote(test_paths::source("tests/functional/wallet/constructed_tx_check.py")) + " " +
      files_test::quote(s_node->data_dir()) + " " + files_test::quote(test_paths::source("")) + " " +
      files_test::quote(list) + " 2>&1");
    EXPECT_NE(std::string::npos, verdict.find("\n" + std::to_string(ids.size()) + " passed, 0 failed")) << verdict;
  }

  // Sends every planned transaction; each must be in the node's pool afterwards, as sent.
  static std::vector<crypto::hash> send(const std::vector<tools::pending_tx>& ptxs)
  {
    std::vector<crypto::hash> ids;
    for (const tools::pending_tx& p : ptxs)
    {
      a().commit_tx(p);
      const crypto::hash id = zazorededa::get_transaction_hash(p.tx);
      const auto in = pool();
      EXPECT_NE(in.end(), std::find(in.begin(), in.end(), id));
      ids.push_back(id);
    }
    return ids;
  }
  // Mines the pool into a block of the third account; every sent transaction leaves the pool.
  static void mine_and_refresh(const std::vector<crypto::hash>& ids, std::uint64_t blocks = 1)
  {
    s_node->mine_blocks(blocks, spend_chain::address_of(third_account()));
    const auto in = pool();
    for (const crypto::hash& id : ids)
    {
      EXPECT_EQ(in.end(), std::find(in.begin(), in.end(), id));
      bool in_pool = true;
      node_tx(id, in_pool);
      EXPECT_FALSE(in_pool);
    }
    a().refresh(true);
    b().refresh(true);
  }

  // Unspent, unlocked, unfrozen RingCT outputs of A, by transfer index.
  static std::vector<std::size_t> spendable_of_a()
  {
    std::vector<std::size_t> out;
    for (std::size_t i = 0; i < transfers(a()).size(); ++i)
    {
      const auto& td = transfers(a())[i];
      if (!a().is_spent(td, false) && !a().frozen(td) && a().is_transfer_unlocked(td))
        out.push_back(i);
    }
    return out;
  }

  // The fee the node asks of tx at a priority: its weight times the level, rounded up to the mask.
  static std::uint64_t node_fee_for(const zazorededa::transaction& tx, std::uint32_t priority)
  {
    const auto levels = fee_levels();
    const std::uint64_t weight = zazorededa::get_transaction_weight(tx);
    const std::uint64_t raw = weight * levels.first[priority - 1];
    return (raw + levels.second - 1) / levels.second * levels.second;
  }

  // The fee a planner puts on a sizing build: the node's level times the closed weight
  // formula (no extra bytes asked for), rounded up to the node's mask.
  static std::uint64_t estimated_fee(std::size_t inputs, std::size_t outputs, std::uint32_t priority = 1)
  {
    const auto levels = fee_levels();
    const std::uint64_t raw = levels.first[priority - 1] * estimated_weight(inputs, outputs);
    return (raw + levels.second - 1) / levels.second * levels.second;
  }
  static std::uint64_t estimated_weight(std::size_t inputs, std::size_t outputs)
  {
    return tools::estimate_tx_weight(true, int(inputs), int(fake_outputs), int(outputs), 0, true, true, true, true);
  }

  static std::unique_ptr<temp_folder> s_dir;
  static std::unique_ptr<spend_chain::node> s_node;
  static std::unique_ptr<tools::vivero2> s_a;
  static std::unique_ptr<tools::vivero2> s_b;
  static std::unique_ptr<ledger_sim::simulator> s_device;
  static std::unique_ptr<tools::vivero2> s_on_device;
};
std::unique_ptr<temp_folder> tx_planners_node::s_dir;
std::unique_ptr<spend_chain::node> tx_planners_node::s_node;
std::unique_ptr<tools::vivero2> tx_planners_node::s_a;
std::unique_ptr<tools::vivero2> tx_planners_node::s_b;
std::unique_ptr<ledger_sim::simulator> tx_planners_node::s_device;
std::unique_ptr<tools::vivero2> tx_planners_node::s_on_device;

// B's received outputs of one transaction: (major, minor) -> amount.
std::map<std::pair<std::uint32_t, std::uint32_t>, std::uint64_t> received_by(tools::vivero2& w, const crypto::hash& id)
{
  std::map<std::pair<std::uint32_t, std::uint32_t>, std::uint64_t> r;
  for (const auto& td : test_view::transfers(w))
    if (td.m_txid == id)
      r[{td.m_subaddr_index.major, td.m_subaddr_index.minor}] += td.m_amount;
  return r;
}

TEST_F(tx_planners_node, payments_to_b_arrive_with_their_amounts_and_payment_id)
{
  const zazorededa::account_public_address b_main = b_account().address();
  const zazorededa::account_public_address b_sub = b().get_subaddress({2, 7});
  test_chain::test_account c_account = test_chain::test_account::from_seed(0x706c616e6e657244ull);
  std::unique_ptr<tools::vivero2> c = wallet_of(c_account, s_node->address(), s_node->height());

  crypto::hash8 payment_id;
  std::memcpy(&payment_id, "\x11\x22\x33\x44\x55\x66\x77\x88", 8);
  std::vector<std::uint8_t> pid_extra;
  {
    zazorededa::blobdata nonce;
    zazorededa::set_encrypted_payment_id_to_tx_extra_nonce(nonce, payment_id);
    ASSERT_TRUE(zazorededa::add_extra_nonce_to_tx_extra(pid_extra, nonce));
  }
  const std::uint64_t unit = 123456789;
  struct row
  {
    const char* name;
    dsts_t dsts;
    std::vector<std::uint8_t> extra;
    std::uint32_t priority;
    std::map<std::pair<std::uint32_t, std::uint32_t>, std::uint64_t> b_gets;
    std::uint64_t c_gets;
  };
  const row rows[] = {
    {"standard", {dest(b_main, 3 * unit)}, {}, 1, {{{0, 0}, 3 * unit}}, 0},
    {"subaddress", {dest(b_sub, 5 * unit, true)}, {}, 2, {{{2, 7}, 5 * unit}}, 0},
    {"integrated", {dest(b_main, 7 * unit, false, true)}, pid_extra, 3, {{{0, 0}, 7 * unit}}, 0},
    {"three at once",
     {dest(b_main, 11 * unit), dest(b_sub, 13 * unit, true), dest(c_account.address(), 17 * unit)},
     {},
     4,
     {{{0, 0}, 11 * unit}, {{2, 7}, 13 * unit}},
     17 * unit},
  };
  std::vector<crypto::hash> ids;
  std::vector<tools::pending_tx> planned;
  for (const row& r : rows)
  {
    SCOPED_TRACE(r.name);
    const std::uint64_t before = a().balance_all(false);
    const auto ptxs = a().create_transactions_2(r.dsts, fake_outputs, r.priority, r.extra, 0, {}, {});
    ASSERT_EQ(1u, ptxs.size());
    planned.push_back(ptxs[0]);
    std::uint64_t amount = 0;
    for (const auto& d : r.dsts)
      amount += d.amount;
    const std::vector<crypto::hash> sent = send(ptxs);
    bool in_pool = false;
    const zazorededa::transaction held = node_tx(sent[0], in_pool);
    EXPECT_TRUE(in_pool);
    EXPECT_EQ(ptxs[0].fee, held.rct_signatures.txnFee);
    EXPECT_EQ(node_fee_for(held, r.priority), held.rct_signatures.txnFee);
    EXPECT_EQ(before - amount - held.rct_signatures.txnFee, a().balance_all(false));
    ids.push_back(sent[0]);
  }
  mine_and_refresh(ids);
  c->refresh(true);
  expect_the_models_verify(ids);

  for (std::size_t i = 0; i < ids.size(); ++i)
  {
    SCOPED_TRACE(rows[i].name);
    EXPECT_EQ(rows[i].b_gets, received_by(b(), ids[i]));
    if (rows[i].c_gets)
    {
      EXPECT_EQ((std::map<std::pair<std::uint32_t, std::uint32_t>, std::uint64_t>{{{0, 0}, rows[i].c_gets}}),
                received_by(*c, ids[i]));
    }
  }
  // The payment id arrives decrypted, with the integrated payment only.
  std::size_t with_id = 0;
  for (const auto& p : test_view::payments(b()))
  {
    crypto::hash expected{};
    std::memcpy(&expected, &payment_id, sizeof(payment_id));
    if (p.second.m_tx_hash == ids[2])
    {
      EXPECT_EQ(hex_of(expected), hex_of(p.first));
      ++with_id;
    }
  }
  EXPECT_EQ(1u, with_id);

  // The extras: R = r·G with an encrypted id (a dummy of zeros where none was asked for),
  // R = r·D for the subaddress alone, one additional key per output for the mixed payment.
  std::vector<zazorededa::transaction> held;
  for (const crypto::hash& id : ids)
  {
    bool in_pool = true;
    held.push_back(node_tx(id, in_pool));
  }
  ASSERT_EQ(4u, held.size());
  const auto r_times = [](const crypto::secret_key& r, const crypto::public_key* point) {
    crypto::public_key out;
    if (point)
      out = rct::rct2pk(rct::scalarmultKey(rct::pk2rct(*point), rct::to_key(r)));
    else if (!crypto::secret_key_to_public_key(r, out))
      throw std::runtime_error("bad transaction key");
    return out;
  };
  const auto short_id_for_b = [&](const zazorededa::transaction& tx) -> std::optional<crypto::hash8> {
    std::vector<zazorededa::tx_extra_field_variant> fields;
    zazorededa::tx_extra_nonce nonce;
    crypto::hash8 id;
    if (!zazorededa::parse_tx_extra(tx.extra, fields) || !zazorededa::find_tx_extra_field_by_type(fields, nonce) ||
        !zazorededa::get_encrypted_payment_id_from_tx_extra_nonce(nonce.nonce, id))
      return std::nullopt;
    hw::get_device("default").decrypt_payment_id(id, zazorededa::get_tx_pub_key_from_extra(tx),
                                                 b_account().keys.m_view_secret_key);
    return id;
  };
  EXPECT_EQ(r_times(planned[0].tx_key, nullptr), zazorededa::get_tx_pub_key_from_extra(held[0]));
  EXPECT_EQ(std::optional<crypto::hash8>(crypto::hash8{}), short_id_for_b(held[0]));
  EXPECT_EQ(r_times(planned[1].tx_key, &b_sub.m_spend_public_key), zazorededa::get_tx_pub_key_from_extra(held[1]));
  EXPECT_EQ(r_times(planned[2].tx_key, nullptr), zazorededa::get_tx_pub_key_from_extra(held[2]));
  EXPECT_EQ(std::optional<crypto::hash8>(payment_id), short_id_for_b(held[2]));
  for (std::size_t i = 0; i < 3; ++i)
  {
    EXPECT_TRUE(zazorededa::get_additional_tx_pub_keys_from_extra(held[i]).empty()) << rows[i].name;
    EXPECT_TRUE(planned[i].additional_tx_keys.empty()) << rows[i].name;
  }
  const std::vector<crypto::public_key> additional = zazorededa::get_additional_tx_pub_keys_from_extra(held[3]);
  ASSERT_EQ(held[3].vout.size(), additional.size());
  ASSERT_EQ(held[3].vout.size(), planned[3].additional_tx_keys.size());
  std::size_t to_subaddress = 0;
  for (std::size_t i = 0; i < additional.size(); ++i)
  {
    const crypto::secret_key& r = planned[3].additional_tx_keys[i];
    const bool sub = additional[i] == r_times(r, &b_sub.m_spend_public_key);
    EXPECT_TRUE(sub || additional[i] == r_times(r, nullptr)) << i;
    to_subaddress += sub;
  }
  EXPECT_EQ(1u, to_subaddress);
}

// Sixteen destinations fill one transaction with fifteen; the one left over, the second of
// the request (they are paid first, last, second to last, ...), goes into a second one.
TEST_F(tx_planners_node, sixteen_destinations_make_two_transactions)
{
  log_capture log("*:WARNING,wallet.vivero2:DEBUG");
  dsts_t dsts;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> where;
  for (std::uint32_t minor = 0; minor < 10; ++minor)
    where.push_back({0, minor});
  for (std::uint32_t minor = 0; minor < 6; ++minor)
    where.push_back({1, minor});
  for (std::size_t i = 0; i < where.size(); ++i)
  {
    const bool main = where[i].first == 0 && where[i].second == 0;
    dsts.push_back(dest(b().get_subaddress({where[i].first, where[i].second}), 1000000 + i, !main));
  }
  const auto ptxs = a().create_transactions_2(dsts, fake_outputs, 1, {}, 0, {}, {});
  ASSERT_EQ(2u, ptxs.size());
  EXPECT_EQ(15u, ptxs[0].construction_data.destinations.size());
  ASSERT_EQ(1u, ptxs[1].construction_data.destinations.size());
  EXPECT_EQ(1000001u, ptxs[1].construction_data.destinations[0].amount);
  const std::vector<std::string> lines = log.lines();
  const auto times = [&](const std::string& l) { return std::count(lines.begin(), lines.end(), l); };
  const std::string cat = "wallet.vivero2|DEBUG|";
  EXPECT_EQ(1, times(cat + "Didn't pay: ran out of output slots"));
  EXPECT_EQ(1, times(cat + "Transaction is full, will create it and start a new tx"));
  EXPECT_EQ(1, times(cat + "We have more to pay, starting another tx"));
  const auto ids = send(ptxs);
  mine_and_refresh(ids);
  for (std::size_t i = 0; i < where.size(); ++i)
  {
    SCOPED_TRACE(i);
    const crypto::hash& id = ids[i == 1 ? 1 : 0];
    const auto got = received_by(b(), id);
    const auto at = got.find(where[i]);
    ASSERT_NE(got.end(), at);
    EXPECT_EQ(1000000 + i, at->second);
  }
}

// The trace of a payment and of a sweep, against the transaction the node holds and the
// outputs A spent.
TEST_F(tx_planners_node, trace_lines_carry_the_transactions_figures)
{
  log_capture log("*:TRACE");
  const std::uint64_t amount = 250000000;
  std::vector<std::size_t> candidates = spendable_of_a();
  ASSERT_LT(2u, candidates.size());
  // One output taken for an old clear one of an odd amount, not a digit times a power of
  // ten: the planner lists it as dust and, with RingCT outputs left, never picks it.
  const std::size_t clear = candidates.back();
  candidates.pop_back();
  struct clear_back
  {
    std::size_t index;
    std::uint64_t amount;
    ~clear_back()
    {
      transfers(a())[index].m_rct = true;
      transfers(a())[index].m_amount = amount;
    }
  } put_back{clear, transfers(a())[clear].m_amount};
  std::uint64_t lead = put_back.amount - 1;
  while (lead % 10 == 0)
    lead /= 10;
  ASSERT_LT(9u, lead) << "a digit times a power of ten";
  transfers(a())[clear].m_rct = false;
  transfers(a())[clear].m_amount = put_back.amount - 1;
  const auto ptxs = a().create_transactions_2({dest(b_account().address(), amount)}, fake_outputs, 1, {}, 0, {}, {});
  transfers(a())[clear].m_rct = true;
  transfers(a())[clear].m_amount = put_back.amount;
  ASSERT_EQ(1u, ptxs.size());
  const auto ids = send(ptxs);
  // The whole transfer's log, from planning to sending, holds no key, no mask and nothing
  // that singles out the spent member of a ring.
  {
    build_log_check check;
    check.secret("A's spend key", a_account().keys.m_spend_secret_key)
      .secret("A's view key", a_account().keys.m_view_secret_key)
      .secret("the transaction key", ptxs[0].tx_key);
    for (const auto& k : ptxs[0].additional_tx_keys)
      check.secret("an additional key", k);
    for (const std::size_t i : ptxs[0].selected_transfers)
      if (!(transfers(a())[i].m_mask == rct::identity()))
        check.secret("an input's mask", transfers(a())[i].m_mask);
    const std::vector<rct::key> masks = output_masks(ptxs[0].tx, ptxs[0]);
    EXPECT_EQ(ptxs[0].tx.vout.size(), masks.size());
    for (const auto& m : masks)
      check.secret("an output's mask", m);
    EXPECT_EQ(std::vector<std::string>{}, check.leaks(log.text()));
  }
  bool in_pool = false;
  const zazorededa::transaction held = node_tx(ids[0], in_pool);
  const std::uint64_t fee = held.rct_signatures.txnFee;
  ASSERT_EQ(1u, ptxs[0].selected_transfers.size());
  const std::size_t input = ptxs[0].selected_transfers[0];
  const auto& td = transfers(a())[input];
  const std::uint64_t change = td.m_amount - amount - fee;
  const std::string weight = std::to_string(zazorededa::get_transaction_weight(held)) + " weight";

  const std::vector<std::string> lines = log.lines();
  auto has_line = [&](const std::string& l) { return std::find(lines.begin(), lines.end(), l) != lines.end(); };
  const std::string cat = "wallet.vivero2|";
  EXPECT_TRUE(has_line(cat + "DEBUG|transfer: adding " + money(amount) + ", for a total of " + money(amount)));
  EXPECT_TRUE(has_line(cat + "DEBUG|Candidate subaddress index for spending: 0"));
  EXPECT_TRUE(has_line(cat + "DEBUG|Picking output " + std::to_string(input) + ", amount " + money(td.m_amount) +
                       ", ki " + hex_in_brackets(td.m_key_image)));
  EXPECT_TRUE(has_line(cat + "DEBUG|Second output was not strictly needed, and we're running out of outputs above " +
                       money(1) + ", not adding"));
  EXPECT_TRUE(has_line(cat + "DEBUG|We can fully pay " + spend_chain::address_of(b_account()) + " for " +
                       money(amount)));
  EXPECT_TRUE(has_line(cat + "DEBUG|Made a final " + weight + " tx, with " + money(fee) + " fee  and " +
                       money(change) + " change"));
  EXPECT_TRUE(has_line(cat + "INFO|Done creating 1 transactions, " + money(fee) + " total fee, " + money(change) +
                       " total change"));
  EXPECT_TRUE(has_line(cat + "INFO|  Transaction 1/1 " + hex_in_brackets(ids[0]) + ": " + weight + ", sending " +
                       money(td.m_amount) + " in 1 outputs to 1 destination(s), including " + money(fee) + " fee, " +
                       money(change) + " change"));
  EXPECT_TRUE(has_line(cat + "DEBUG|Starting with " + std::to_string(candidates.size()) +
                       " non-dust outputs and 1 dust outputs"));
  EXPECT_TRUE(has_line(cat + "DEBUG|checking preferred"));
  EXPECT_TRUE(has_line(cat + "INFO|Found preferred rct inputs for rct tx: " + std::to_string(input) + " (" +
                       money(td.m_amount) + ") "));
  EXPECT_TRUE(has_line(cat + "DEBUG|done checking preferred"));
  // Two rounds: the payment, then the second input it goes without. The candidates are
  // listed in transfer order at first; the order once one is taken out is the planner's own.
  EXPECT_TRUE(has_line(cat + "DEBUG|Start of loop with " + std::to_string(candidates.size()) + " 1, tx.dsts.size() 0"));
  EXPECT_TRUE(has_line(cat + "DEBUG|Start of loop with " + std::to_string(candidates.size() - 1) +
                       " 1, tx.dsts.size() 1"));
  std::vector<std::vector<std::size_t>> listed;
  const std::string listing = cat + "DEBUG|unused_transfers_indices: ";
  for (const std::string& l : lines)
    if (l.rfind(listing, 0) == 0)
    {
      std::istringstream numbers(l.substr(listing.size()));
      listed.emplace_back(std::istream_iterator<std::size_t>(numbers), std::istream_iterator<std::size_t>());
    }
  ASSERT_EQ(2u, listed.size());
  EXPECT_EQ(joined(candidates), joined(listed[0]));
  std::vector<std::size_t> after = candidates;
  after.erase(std::remove(after.begin(), after.end(), input), after.end());
  std::sort(listed[1].begin(), listed[1].end());
  EXPECT_EQ(joined(after), joined(listed[1]));
  EXPECT_EQ(2u, std::count(lines.begin(), lines.end(), cat + "DEBUG|unused_dust_indices: " + std::to_string(clear)));
  EXPECT_EQ(0u, log.count("|Picking output " + std::to_string(clear) + ","));
  EXPECT_TRUE(has_line(cat + "DEBUG|dsts size 1, first " + money(amount)));
  EXPECT_TRUE(has_line(cat + "DEBUG|dsts size 0, first -"));
  EXPECT_EQ(2u, std::count(lines.begin(), lines.end(), cat + "DEBUG|adding_fee 0, use_rct 1"));
  EXPECT_TRUE(has_line(cat + "DEBUG|Considering whether to create a tx now, 1 inputs, tx limit " +
                       std::to_string(chain_tx_weight_limit)));
  EXPECT_TRUE(has_line(cat + "DEBUG|Trying to create a tx now, with 1 outputs and 1 inputs"));
  // The sizing build has the final one's layout; it paid the estimate, the change held the rest.
  EXPECT_TRUE(has_line(cat + "DEBUG|Made a " + weight + " tx, with " + money(td.m_amount - amount) +
                       " available for fee (" + money(fee) + " needed)"));
  EXPECT_TRUE(has_line(cat + "DEBUG|We made a tx, adjusting fee and saving it, we need " + money(fee) +
                       " and we have " + money(estimated_fee(1, 2))));
  // The rebuild loop ran once at least and at most 10 times.
  const std::size_t rebuilds = log.count("|Made an attempt at a  final ");
  EXPECT_GE(rebuilds, 1u);
  EXPECT_LE(rebuilds, 10u);
  // The last rebuild is the transaction kept: its figures are the final one's.
  std::string last_rebuild;
  for (const std::string& l : lines)
    if (l.rfind(cat + "DEBUG|Made an attempt at a  final ", 0) == 0)
      last_rebuild = l;
  EXPECT_EQ(cat + "DEBUG|Made an attempt at a  final " + weight + " tx, with " + money(fee) + " fee  and " +
              money(change) + " change",
            last_rebuild);

  // A sweep of one output into three equal ones.
  log.clear();
  const std::vector<std::size_t> left = spendable_of_a();
  ASSERT_FALSE(left.empty());
  const auto& swept = transfers(a())[left.front()];
  const auto sweep = a().create_transactions_single(swept.m_key_image, a_account().address(), false, 3, fake_outputs, 1, {});
  ASSERT_EQ(1u, sweep.size());
  const auto sweep_ids = send(sweep);
  const zazorededa::transaction swept_tx = node_tx(sweep_ids[0], in_pool);
  const std::uint64_t sweep_fee = swept_tx.rct_signatures.txnFee;
  const std::string sweep_weight = std::to_string(zazorededa::get_transaction_weight(swept_tx)) + " weight";
  const std::vector<std::string> sweep_lines = log.lines();
  auto has_sweep_line = [&](const std::string& l) {
    return std::find(sweep_lines.begin(), sweep_lines.end(), l) != sweep_lines.end();
  };
  EXPECT_TRUE(has_sweep_line(cat + "DEBUG|Starting with 1 non-dust outputs and 0 dust outputs"));
  EXPECT_TRUE(has_sweep_line(cat + "DEBUG|Picking output " + std::to_string(left.front()) + ", amount " +
                             money(swept.m_amount)));
  EXPECT_TRUE(has_sweep_line(cat + "DEBUG|Considering whether to create a tx now, 1 inputs, tx limit " +
                             std::to_string(chain_tx_weight_limit)));
  EXPECT_TRUE(has_sweep_line(cat + "DEBUG|Trying to create a tx now, with 2 destinations and 1 outputs"));
  // Sized with two outputs of 1 and the change, three outputs as the final one has: the
  // inputs' whole amount was there for the fee, of which the sizing build paid the estimate.
  EXPECT_EQ(3u, swept_tx.vout.size());
  EXPECT_TRUE(has_sweep_line(cat + "DEBUG|Made a " + sweep_weight + " tx, with " + money(swept.m_amount) +
                             " available for fee (" + money(sweep_fee) + " needed)"));
  EXPECT_TRUE(has_sweep_line(cat + "DEBUG|We made a tx, adjusting fee and saving it, we need " + money(sweep_fee) +
                             " and we have " + money(estimated_fee(1, 2))));
  EXPECT_TRUE(has_sweep_line(cat + "DEBUG|Made an attempt at a final " + sweep_weight + " tx, with " +
                             money(sweep_fee) + " fee  and " + money(0) + " change"));
  EXPECT_TRUE(has_sweep_line(cat + "DEBUG|Made a final " + sweep_weight + " tx, with " + money(sweep_fee) +
                             " fee  and " + money(0) + " change"));
  EXPECT_TRUE(has_sweep_line(cat + "INFO|Done creating 1 transactions, " + money(sweep_fee) + " total fee, " +
                             money(0) + " total change"));
  EXPECT_TRUE(has_sweep_line(cat + "INFO|  Transaction 1/1 " + hex_in_brackets(sweep_ids[0]) + ": " + sweep_weight +
                             ", sending " + money(swept.m_amount) + " in 1 outputs to 3 destination(s), including " +
                             money(sweep_fee) + " fee, " + money(0) + " change"));
  // Three outputs to A of shares differing by at most 1 (the change output is empty).
  ASSERT_EQ(3u, sweep[0].construction_data.destinations.size());
  std::uint64_t lo = ~std::uint64_t(0), hi = 0, total = 0;
  for (const auto& d : sweep[0].construction_data.destinations)
  {
    lo = std::min(lo, d.amount);
    hi = std::max(hi, d.amount);
    total += d.amount;
  }
  EXPECT_LE(hi - lo, 1u);
  EXPECT_EQ(swept.m_amount - sweep_fee, total);
  // Ten blocks on, the shares are spendable: smaller than any coinbase for the sweep below.
  mine_and_refresh({ids[0], sweep_ids[0]}, 11);
  // The three shares arrived back at A, in that transaction.
  std::vector<std::uint64_t> back;
  for (const auto& t : transfers(a()))
    if (t.m_txid == sweep_ids[0])
      back.push_back(t.m_amount);
  std::sort(back.begin(), back.end());
  ASSERT_EQ(3u, back.size());
  EXPECT_LE(back[2] - back[0], 1u);
  EXPECT_EQ(swept.m_amount - sweep_fee, back[0] + back[1] + back[2]);
  expect_the_models_verify(sweep_ids);
}

TEST_F(tx_planners_node, refusals_record_nothing)
{
  const zazorededa::account_public_address to = b_account().address();
  const std::uint64_t unlocked = a().unlocked_balance(0, false);
  const std::uint64_t total = a().balance(0, false);
  ASSERT_LT(unlocked, total); // the last coinbase is still locked
  const std::uint64_t half = std::uint64_t(1) << 63;
  dsts_t sixteen;
  for (int i = 0; i < 16; ++i)
    sixteen.push_back(dest(to, 1000));
  struct row
  {
    const char* name;
    std::function<std::vector<tools::pending_tx>()> call;
    std::string failure;
  };
  auto pay = [&](dsts_t d, std::set<std::uint32_t> subtract = {}) {
    return [d, subtract] { return a().create_transactions_2(d, fake_outputs, 1, {}, 0, {}, subtract); };
  };
  auto sweep_all = [&](std::uint64_t below, std::uint32_t account, std::set<std::uint32_t> indices) {
    return [=] { return a().create_transactions_all(below, to, false, 1, fake_outputs, 1, {}, account, indices); };
  };
  const row rows[] = {
    {"no destination", pay({}), "zero_destination: transaction has no destination"},
    {"zero amount", pay({dest(to, 5), dest(to, 0)}), "zero_amount: destination amount is zero"},
    {"sum overflow", pay({dest(to, half), dest(to, half)}),
     "tx_sum_overflow: transaction sum + fee exceeds " + money(~std::uint64_t(0)) + ", fee 0"},
    {"bad subtract index", pay({dest(to, 5)}, {1}), "subtract_fee_from_bad_index: subtractfeefrom: bad index: 1 (indexes are 0-based)"},
    {"subtract over 16", pay(sixteen, {0}),
     "wallet_internal_error: subtractfeefrom transfers cannot be split over multiple transactions yet"},
    {"above the balance", pay({dest(to, total + 1)}), "not_enough_money: not enough money"},
    {"above the unlocked balance", pay({dest(to, unlocked + 1)}), "not_enough_unlocked_money: not enough unlocked money"},
    {"empty account", sweep_all(0, 1, {}), "wallet_internal_error: No unlocked balance in the specified account"},
    {"empty subaddress", sweep_all(0, 0, {5}), "wallet_internal_error: No unlocked balance in the specified subaddress(es)"},
    {"nothing below", sweep_all(1, 0, {}),
     "wallet_internal_error: The smallest amount found is not below the specified threshold"},
  };
  const std::size_t pending = test_view::unconfirmed(a()).size();
  for (const row& r : rows)
  {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(r.failure, failure_of([&] { r.call(); }));
    EXPECT_EQ(pending, test_view::unconfirmed(a()).size());
  }
  EXPECT_EQ(unlocked, a().unlocked_balance(0, false));

  // No output in the allowed range, an unknown key image, nothing to sweep: empty lists.
  const std::uint64_t below = a().m_ignore_outputs_below;
  a().m_ignore_outputs_below = total;
  EXPECT_TRUE(a().create_transactions_2({dest(to, 1000)}, fake_outputs, 1, {}, 0, {}, {}).empty());
  a().m_ignore_outputs_below = below;
  crypto::key_image unknown{};
  unknown.data[0] = 7;
  EXPECT_TRUE(a().create_transactions_single(unknown, to, false, 1, fake_outputs, 1, {}).empty());
  EXPECT_TRUE(a().create_transactions_from(to, false, 1, {}, {}, fake_outputs, 1, {}, false).empty());
}

TEST_F(tx_planners_node, sweeps_spend_what_they_are_given_and_cost_only_fees)
{
  std::vector<std::size_t> left = spendable_of_a();
  ASSERT_GE(left.size(), 6u);
  std::uint64_t fees = 0;
  std::vector<crypto::hash> ids;
  auto fee_of = [&](const std::vector<tools::pending_tx>& p) {
    std::uint64_t f = 0;
    for (const auto& t : p)
      f += t.fee;
    return f;
  };

  // A frozen output is never chosen or counted, and sweeps to an empty list.
  const std::size_t frozen_one = left.back();
  a().freeze(frozen_one);
  // A frozen output counts in no balance.
  const std::uint64_t before = a().balance_all(false);
  const std::uint64_t frozen_amount = transfers(a())[frozen_one].m_amount;
  const crypto::key_image frozen_ki = transfers(a())[frozen_one].m_key_image;
  EXPECT_TRUE(a().create_transactions_single(frozen_ki, a_account().address(), false, 1, fake_outputs, 1, {}).empty());

  // One key image.
  const std::size_t single = left.front();
  const auto one = a().create_transactions_single(transfers(a())[single].m_key_image, a_account().address(), false, 1,
                                                  fake_outputs, 1, {});
  ASSERT_EQ(1u, one.size());
  EXPECT_EQ(std::vector<std::uint64_t>{single}, one[0].selected_transfers);
  fees += fee_of(one);
  for (const auto& id : send(one))
    ids.push_back(id);

  // Below an amount: exactly the spendable outputs under it.
  left = spendable_of_a();
  // Under the smallest coinbase: the three shares of the earlier sweep, and smaller change.
  std::uint64_t below = ~std::uint64_t(0);
  for (std::size_t i : left)
    if (transfers(a())[i].m_tx.unpack().vin.size() == 1 && std::holds_alternative<zazorededa::txin_gen>(transfers(a())[i].m_tx.unpack().vin[0]))
      below = std::min(below, transfers(a())[i].m_amount);
  std::set<std::uint64_t> expected;
  for (std::size_t i : left)
    if (transfers(a())[i].m_amount < below)
      expected.insert(i);
  ASSERT_FALSE(expected.empty());
  const auto under = a().create_transactions_all(below, a_account().address(), false, 1, fake_outputs, 1, {}, 0, {});
  std::set<std::uint64_t> chosen;
  for (const auto& p : under)
    chosen.insert(p.selected_transfers.begin(), p.selected_transfers.end());
  EXPECT_EQ(expected, chosen);
  fees += fee_of(under);
  for (const auto& id : send(under))
    ids.push_back(id);

  // All of the account: everything left but the frozen output.
  std::set<std::uint64_t> rest;
  for (std::size_t i : spendable_of_a())
    rest.insert(i);
  ASSERT_FALSE(rest.empty());
  const auto all = a().create_transactions_all(0, a_account().address(), false, 1, fake_outputs, 1, {}, 0, {});
  chosen.clear();
  for (const auto& p : all)
    chosen.insert(p.selected_transfers.begin(), p.selected_transfers.end());
  EXPECT_EQ(rest, chosen);
  EXPECT_EQ(0u, chosen.count(frozen_one));
  fees += fee_of(all);
  for (const auto& id : send(all))
    ids.push_back(id);

  mine_and_refresh(ids);
  EXPECT_EQ(before - fees, a().balance_all(false));

  // Thawed, it is spent.
  a().thaw(frozen_one);
  const auto thawed = a().create_transactions_single(frozen_ki, a_account().address(), false, 1, fake_outputs, 1, {});
  ASSERT_EQ(1u, thawed.size());
  EXPECT_EQ(std::vector<std::uint64_t>{frozen_one}, thawed[0].selected_transfers);
  const auto thawed_ids = send(thawed);
  mine_and_refresh(thawed_ids);
  EXPECT_TRUE(transfers(a())[frozen_one].m_spent);
  EXPECT_EQ(before + frozen_amount - fees - thawed[0].fee, a().balance_all(false));
}
// A copy of A's files, taken before A pays, spends the same outputs over the same rings,
// read back from the ring database the two share: the node refuses it while A's
// transaction waits in the pool and once it is mined, and the copy records nothing.
TEST_F(tx_planners_node, a_copy_taken_before_a_send_spends_nothing_twice)
{
  // What the sweeps before sent back to A unlocks.
  s_node->mine_blocks(10, spend_chain::address_of(third_account()));
  a().refresh(true);
  const std::string rings = s_dir->path + "/rings";
  ASSERT_TRUE(a().set_ring_database(rings));
  const orvik::wipeable_string password("pw");
  a().store_to(s_dir->path + "/a", password);
  namespace fs = std::filesystem;
  fs::copy_file(s_dir->path + "/a", s_dir->path + "/copy");
  fs::copy_file(s_dir->path + "/a.keys", s_dir->path + "/copy.keys");
  std::unique_ptr<tools::vivero2> copy = engine_test::make_engine(zazorededa::MAINNET);
  copy->load(s_dir->path + "/copy", password);
  ASSERT_TRUE(copy->init(s_node->address(), boost::none, "", 0, true, plain));
  ASSERT_TRUE(copy->set_ring_database(rings));
  ASSERT_EQ(transfers(a()).size(), transfers(*copy).size());

  const auto paid = a().create_transactions_2({dest(b_account().address(), 40000000)}, fake_outputs, 1, {}, 0, {}, {});
  ASSERT_EQ(1u, paid.size());
  const std::vector<std::uint64_t> inputs = paid[0].selected_transfers;
  const auto ids = send(paid);

  // The rings of a transaction by key image, as absolute indices.
  const auto rings_of = [](const zazorededa::transaction& tx) {
    std::map<std::string, std::vector<std::uint64_t>> r;
    for (const auto& in : tx.vin)
    {
      const auto& k = std::get<zazorededa::txin_to_key>(in);
      r[hex_of(k.k_image)] = zazorededa::relative_output_offsets_to_absolute(k.key_offsets);
    }
    return r;
  };
  const auto unchanged = [&](tools::vivero2& w, const char* when) {
    SCOPED_TRACE(when);
    EXPECT_TRUE(test_view::unconfirmed(w).empty());
    for (const std::uint64_t i : inputs)
      EXPECT_FALSE(transfers(w)[i].m_spent);
  };
  const std::uint64_t copy_balance = copy->balance_all(false);
  // A spend of an image the chain holds also fails the input checks.
  const std::pair<const char*, const char*> refusals[] = {{"in the pool", "double spend"},
                                                         {"in the chain", "double spend, invalid input"}};
  for (const auto& [where, reason] : refusals)
  {
    SCOPED_TRACE(where);
    const auto again = copy->create_transactions_from(a_account().address(), false, 1, inputs, {}, fake_outputs, 1,
                                                      {}, false);
    ASSERT_EQ(1u, again.size());
    EXPECT_EQ(std::set<std::uint64_t>(inputs.begin(), inputs.end()),
              std::set<std::uint64_t>(again[0].selected_transfers.begin(), again[0].selected_transfers.end()));
    EXPECT_EQ(rings_of(paid[0].tx), rings_of(again[0].tx));
    const crypto::hash twin = zazorededa::get_transaction_hash(again[0].tx);
    ASSERT_NE(ids[0], twin);
    try
    {
      copy->commit_tx(again[0]);
      ADD_FAILURE() << "the node took it";
    }
    catch (const tools::error::tx_rejected& e)
    {
      EXPECT_EQ(reason, e.reason());
    }
    const auto in = pool();
    EXPECT_EQ(in.end(), std::find(in.begin(), in.end(), twin));
    unchanged(*copy, where);
    EXPECT_EQ(copy_balance, copy->balance_all(false));
    if (std::string(where) == "in the pool")
      mine_and_refresh(ids);
  }

  // A keeps off what it spent.
  for (const std::uint64_t i : inputs)
  {
    ASSERT_TRUE(transfers(a())[i].m_spent);
    EXPECT_TRUE(a().create_transactions_single(transfers(a())[i].m_key_image, a_account().address(), false, 1,
                                               fake_outputs, 1, {}).empty());
  }
  for (const auto& p : a().create_transactions_all(0, a_account().address(), false, 1, fake_outputs, 1, {}, 0, {}))
    for (const std::uint64_t i : inputs)
      EXPECT_EQ(p.selected_transfers.end(), std::find(p.selected_transfers.begin(), p.selected_transfers.end(), i));
  const auto more = a().create_transactions_2({dest(b_account().address(), 40000000)}, fake_outputs, 1, {}, 0, {}, {});
  for (const auto& p : more)
    for (const std::uint64_t i : inputs)
      EXPECT_EQ(p.selected_transfers.end(), std::find(p.selected_transfers.begin(), p.selected_transfers.end(), i));
}

// An output that covers the estimated fee of its sweep but not the fee its built
// transaction asks for (the estimate leaves out the ring offsets and the extra field):
// refused, and nothing recorded.
TEST_F(tx_planners_node, a_sweep_of_dust_cannot_pay_for_itself)
{
  const std::uint64_t estimate = tools::vivero2::estimate_fee(true, true, 1, int(fake_outputs), 2, 0, true, true, true,
                                                              true, a().get_base_fee(1), a().get_fee_quantization_mask());
  const std::uint64_t tiny = estimate + 1;
  s_node->mine_blocks(10, spend_chain::address_of(third_account()));
  a().refresh(true);
  const auto paid = a().create_transactions_2({dest(a_account().address(), tiny)}, fake_outputs, 1, {}, 0, {}, {});
  ASSERT_EQ(1u, paid.size());
  mine_and_refresh(send(paid), 11);
  const crypto::hash id = zazorededa::get_transaction_hash(paid[0].tx);
  std::size_t dust = transfers(a()).size();
  for (std::size_t i = 0; i < transfers(a()).size(); ++i)
    if (transfers(a())[i].m_txid == id && transfers(a())[i].m_amount == tiny)
      dust = i;
  ASSERT_LT(dust, transfers(a()).size());
  ASSERT_TRUE(a().is_transfer_unlocked(transfers(a())[dust]));

  const std::uint64_t balance = a().balance_all(false);
  const std::size_t pending = test_view::unconfirmed(a()).size();
  const std::size_t pooled = pool().size();
  EXPECT_EQ("wallet_internal_error: Transaction cannot pay for itself", failure_of([&] {
              a().create_transactions_single(transfers(a())[dust].m_key_image, a_account().address(), false, 1,
                                             fake_outputs, 1, {});
            }));
  EXPECT_EQ(balance, a().balance_all(false));
  EXPECT_EQ(pending, test_view::unconfirmed(a()).size());
  EXPECT_EQ(pooled, pool().size());
  EXPECT_FALSE(transfers(a())[dust].m_spent);
}

// The trace of the candidate filters, of a payment the candidates cannot cover, of a
// missing second input, of fee gathering and of a fee carved out of a partial payment:
// planned only, nothing is sent but the fan-out the later cases spend from.
TEST_F(tx_planners_node, trace_lines_of_filters_fee_gathering_and_carving)
{
  const std::string cat = "wallet.vivero2|";
  const zazorededa::account_public_address to = b_account().address();
  const std::string to_text = spend_chain::address_of(b_account());
  const std::string limit_text = std::to_string(chain_tx_weight_limit);
  log_capture log("*:WARNING,wallet.vivero2:TRACE");
  const auto lines_now = [&] {
    const std::vector<std::string> l = log.lines();
    log.clear();
    return l;
  };
  const auto has = [](const std::vector<std::string>& lines, const std::string& l) {
    return std::find(lines.begin(), lines.end(), l) != lines.end();
  };
  const auto starting_with = [](const std::vector<std::string>& lines, const std::string& head) {
    std::vector<std::string> out;
    for (const auto& l : lines)
      if (l.rfind(head, 0) == 0)
        out.push_back(l);
    return out;
  };
  const std::vector<std::size_t> spendable = spendable_of_a();
  ASSERT_FALSE(spendable.empty());
  const auto restore = [] {
    a().m_ignore_outputs_below = 0;
    a().m_ignore_outputs_above = 10000000000000000ull;
    a().m_min_output_value = 1;
  };
  // A failed assertion leaves the case early: the cases after it still get A as it was.
  struct settings_back
  {
    std::function<void()> put_back;
    ~settings_back() { put_back(); }
  } on_exit{[&] {
    restore();
    a().init(s_node->address(), boost::none, "", 0, true, plain);
  }};

  // What one more input costs at priority 4 is more than the dust of the case before holds:
  // every owned output below it, spent or not, is passed over first; every other spendable
  // one falls outside a range that starts above them all. Nothing is left to plan with.
  const std::uint64_t threshold = fee_levels().first[3] * (estimated_weight(2, 2) - estimated_weight(1, 2));
  // Each owned output meets one filter at most, in transfer order.
  std::vector<std::string> filtered, swept_fractional;
  std::size_t out_of_range = 0;
  for (std::size_t i = 0; i < transfers(a()).size(); ++i)
  {
    const std::uint64_t amount = transfers(a())[i].m_amount;
    const std::string head = "DEBUG|Ignoring output " + std::to_string(i) + " of amount " + money(amount);
    if (amount < threshold)
    {
      filtered.push_back(cat + head + " which is below fractional threshold " + money(threshold));
      swept_fractional.push_back(cat + head + " which is below threshold " + money(threshold));
    }
    else if (std::find(spendable.begin(), spendable.end(), i) != spendable.end())
    {
      filtered.push_back(cat + head + " which is outside prescribed range [" + money(~std::uint64_t(0)) + ", " +
                         money(10000000000000000ull) + "]");
      ++out_of_range;
    }
  }
  ASSERT_FALSE(swept_fractional.empty());
  ASSERT_LT(0u, out_of_range);
  a().m_ignore_outputs_below = ~std::uint64_t(0);
  EXPECT_TRUE(a().create_transactions_2({dest(to, 1000)}, fake_outputs, 4, {}, 0, {}, {}).empty());
  a().m_ignore_outputs_below = 0;
  {
    const auto lines = lines_now();
    EXPECT_EQ(filtered, starting_with(lines, cat + "DEBUG|Ignoring output "));
    EXPECT_TRUE(has(lines, cat + "DEBUG|Starting with 0 non-dust outputs and 0 dust outputs"));
  }
  // A sweep below 1 passes over the same outputs, then finds nothing below.
  EXPECT_EQ("wallet_internal_error: The smallest amount found is not below the specified threshold", failure_of([&] {
              a().create_transactions_all(1, to, false, 1, fake_outputs, 4, {}, 0, {});
            }));
  EXPECT_EQ(swept_fractional, starting_with(lines_now(), cat + "DEBUG|Ignoring output "));

  // Only the smallest output in range, one unit short of a payment: it is paid in part, and
  // then there is nothing left to pick. No transaction is built.
  std::size_t smallest = spendable.front();
  for (std::size_t i : spendable)
    if (transfers(a())[i].m_amount < transfers(a())[smallest].m_amount)
      smallest = i;
  const auto& small = transfers(a())[smallest];
  std::size_t as_small = 0;
  for (std::size_t i : spendable)
    as_small += transfers(a())[i].m_amount <= small.m_amount;
  ASSERT_EQ(1u, as_small);
  a().m_ignore_outputs_above = small.m_amount;
  EXPECT_THROW(a().create_transactions_2({dest(to, small.m_amount + 1)}, fake_outputs, 1, {}, 0, {}, {}),
               tools::error::tx_not_possible);
  restore();
  {
    const auto lines = lines_now();
    // The planner's own passes come before its count; the preferred-input search, which
    // applies the same range, writes the same lines again after it.
    const auto count_at =
      std::find(lines.begin(), lines.end(), cat + "DEBUG|Starting with 1 non-dust outputs and 0 dust outputs");
    std::vector<std::string> passed_over;
    for (std::size_t i : spendable)
      if (i != smallest)
        passed_over.push_back(cat + "DEBUG|Ignoring output " + std::to_string(i) + " of amount " +
                              money(transfers(a())[i].m_amount) + " which is outside prescribed range [" + money(0) +
                              ", " + money(small.m_amount) + "]");
    EXPECT_EQ(passed_over,
              starting_with(std::vector<std::string>(lines.begin(), count_at), cat + "DEBUG|Ignoring output "));
    EXPECT_TRUE(has(lines, cat + "DEBUG|Starting with 1 non-dust outputs and 0 dust outputs"));
    EXPECT_TRUE(starting_with(lines, cat + "INFO|Found preferred").empty());
    const std::string loop_lines[] = {
      "Start of loop with 1 0, tx.dsts.size() 0",
      "unused_transfers_indices: " + std::to_string(smallest),
      "dsts size 1, first " + money(small.m_amount + 1),
      "Picking output " + std::to_string(smallest) + ", amount " + money(small.m_amount) + ", ki " +
        hex_in_brackets(small.m_key_image),
      "We can partially pay " + to_text + " for " + money(small.m_amount) + "/" + money(small.m_amount + 1),
      "Considering whether to create a tx now, 1 inputs, tx limit " + limit_text,
      "Start of loop with 0 0, tx.dsts.size() 1",
      "unused_transfers_indices: ",
      "dsts size 1, first " + money(1),
      "No more outputs to choose from",
    };
    for (const std::string& l : loop_lines)
      EXPECT_TRUE(has(lines, cat + "DEBUG|" + l)) << l;
    EXPECT_TRUE(starting_with(lines, cat + "DEBUG|Trying to create").empty());
  }

  // Four shares of one transaction: related to each other, so never a preferred pair.
  std::size_t largest = spendable.front();
  for (std::size_t i : spendable)
    if (transfers(a())[i].m_amount > transfers(a())[largest].m_amount)
      largest = i;
  const auto fan = a().create_transactions_single(transfers(a())[largest].m_key_image, a_account().address(), false, 4,
                                                  fake_outputs, 1, {});
  ASSERT_EQ(1u, fan.size());
  const std::vector<crypto::hash> fan_ids = send(fan);
  mine_and_refresh(fan_ids, 11);
  log.clear();
  std::vector<std::size_t> shares;
  for (std::size_t i = 0; i < transfers(a()).size(); ++i)
    if (transfers(a())[i].m_txid == fan_ids[0])
      shares.push_back(i);
  ASSERT_EQ(4u, shares.size());
  std::uint64_t low = ~std::uint64_t(0), high = 0;
  for (std::size_t i : shares)
  {
    low = std::min(low, transfers(a())[i].m_amount);
    high = std::max(high, transfers(a())[i].m_amount);
  }
  std::size_t in_range = 0;
  for (std::size_t i : spendable_of_a())
    in_range += transfers(a())[i].m_amount >= low && transfers(a())[i].m_amount <= high;
  ASSERT_EQ(4u, in_range);
  // The inputs of a planned transaction, from its key images.
  const auto inputs_of = [](const zazorededa::transaction& tx) {
    std::vector<std::uint64_t> amounts;
    for (const auto& in : tx.vin)
      for (const auto& td : transfers(a()))
        if (td.m_key_image == std::get<zazorededa::txin_to_key>(in).k_image)
          amounts.push_back(td.m_amount);
    return amounts;
  };

  // Half a share: the first share covers it; a second one is below the minimum value, so
  // only relatedness is weighed, and a share of the same transaction is fully related.
  a().m_ignore_outputs_below = low;
  a().m_ignore_outputs_above = high;
  a().m_min_output_value = high + 1;
  const auto half = a().create_transactions_2({dest(to, low / 2)}, fake_outputs, 1, {}, 0, {}, {});
  a().m_min_output_value = 1;
  ASSERT_EQ(1u, half.size());
  {
    const auto lines = lines_now();
    EXPECT_TRUE(has(lines, cat + "INFO|Found preferred rct inputs for rct tx: " + std::to_string(shares.front()) +
                             " (" + money(transfers(a())[shares.front()].m_amount) + ") "));
    EXPECT_TRUE(has(lines, cat + "DEBUG|Second output was not strictly needed, and relatedness 1, not adding"));
  }

  // Two shares' worth exactly: two shares pay it and leave nothing for the fee, a third is
  // added to the fee and the transaction built with it.
  const auto gathered = a().create_transactions_2({dest(to, 2 * low)}, fake_outputs, 1, {}, 0, {}, {});
  ASSERT_EQ(1u, gathered.size());
  {
    const auto lines = lines_now();
    const zazorededa::transaction& tx = gathered[0].tx;
    const std::vector<std::uint64_t> in = inputs_of(tx);
    ASSERT_EQ(3u, in.size());
    const std::uint64_t held = in[0] + in[1] + in[2];
    const std::uint64_t fee = node_fee_for(tx, 1);
    EXPECT_EQ(fee, tx.rct_signatures.txnFee);
    const std::string weight = std::to_string(zazorededa::get_transaction_weight(tx)) + " weight";
    EXPECT_TRUE(has(lines, cat + "DEBUG|We don't have enough for the basic fee, switching to adding_fee"));
    EXPECT_TRUE(has(lines, cat + "DEBUG|We need more fee, adding it to fee"));
    EXPECT_TRUE(has(lines, cat + "DEBUG|adding_fee 1, use_rct 1"));
    EXPECT_TRUE(has(lines, cat + "DEBUG|Trying to create a tx now, with 1 outputs and 3 inputs"));
    EXPECT_TRUE(has(lines, cat + "DEBUG|Made a " + weight + " tx, with " + money(held - 2 * low) +
                             " available for fee (" + money(fee) + " needed)"));
    EXPECT_TRUE(has(lines, cat + "DEBUG|We made a tx, adjusting fee and saving it, we need " + money(fee) +
                             " and we have " + money(estimated_fee(3, 2))));
    EXPECT_TRUE(has(lines, cat + "DEBUG|Made a final " + weight + " tx, with " + money(fee) + " fee  and " +
                             money(held - 2 * low - fee) + " change"));
  }

  // A share less its own estimated fee: one share covers the payment and the estimate, but
  // not the fee of the transaction built from it (the estimate leaves out the ring offsets
  // and the extra field), so the fee is gathered from a second share.
  const auto short_of_fee =
    a().create_transactions_2({dest(to, low - estimated_fee(1, 2))}, fake_outputs, 1, {}, 0, {}, {});
  ASSERT_EQ(1u, short_of_fee.size());
  {
    const auto lines = lines_now();
    const std::string gave_up = cat + "DEBUG|We could not make a tx, switching to fee accumulation";
    EXPECT_EQ(1, std::count(lines.begin(), lines.end(), gave_up));
    // The sizing build's line just before: the one share's change and the estimate it paid
    // were there for the fee, short of the node's level times the build's weight.
    const auto at = std::find(lines.begin(), lines.end(), gave_up);
    ASSERT_NE(lines.begin(), at);
    const std::vector<std::string> picked = starting_with(lines, cat + "DEBUG|Picking output ");
    ASSERT_EQ(2u, picked.size());
    std::size_t first_share = transfers(a()).size();
    for (std::size_t i : shares)
      if (picked[0].rfind(cat + "DEBUG|Picking output " + std::to_string(i) + ", ", 0) == 0)
        first_share = i;
    ASSERT_NE(transfers(a()).size(), first_share) << picked[0];
    const std::smatch made = [&] {
      std::smatch m;
      std::regex_match(*(at - 1), m, std::regex("wallet\\.vivero2\\|DEBUG\\|Made a ([0-9]+) weight tx, with .*"));
      return m;
    }();
    ASSERT_EQ(2u, made.size()) << *(at - 1);
    const std::uint64_t sizing_weight = std::stoull(made[1].str());
    EXPECT_LT(estimated_weight(1, 2), sizing_weight);
    EXPECT_GT(estimated_weight(2, 2), sizing_weight);
    const auto levels = fee_levels();
    const std::uint64_t level_fee =
      (sizing_weight * levels.first[0] + levels.second - 1) / levels.second * levels.second;
    const std::uint64_t for_fee = estimated_fee(1, 2) + (transfers(a())[first_share].m_amount - low);
    EXPECT_LT(for_fee, level_fee);
    EXPECT_EQ(cat + "DEBUG|Made a " + std::to_string(sizing_weight) + " weight tx, with " + money(for_fee) +
                " available for fee (" + money(level_fee) + " needed)",
              *(at - 1));
    EXPECT_TRUE(has(lines, cat + "DEBUG|We need more fee, adding it to fee"));
    EXPECT_EQ(2u, inputs_of(short_of_fee[0].tx).size());
  }

  // A limit whose target lets one input through and stops at two: a share and a half is
  // paid in part by the first share, the transaction closed with the second, and its fee
  // carved out of the part paid; the rest, fee included, goes to a second transaction.
  const std::uint64_t limit = estimated_weight(2, 2) * 3 / 2;
  ASSERT_GT(limit * 2 / 3, estimated_weight(1, 2));
  ASSERT_LE(limit * 2 / 3, estimated_weight(2, 2));
  ASSERT_TRUE(a().init(s_node->address(), boost::none, "", limit, true, plain));
  const std::uint64_t owed = low + low / 2;
  const auto carved = a().create_transactions_2({dest(to, owed)}, fake_outputs, 1, {}, 0, {}, {});
  ASSERT_TRUE(a().init(s_node->address(), boost::none, "", 0, true, plain));
  restore();
  ASSERT_EQ(2u, carved.size());
  {
    const auto lines = lines_now();
    const std::uint64_t carve = estimated_fee(2, 2);
    EXPECT_TRUE(
      has(lines, cat + "DEBUG|Attempting to carve tx fee " + money(carve) + " from partial payment (first pass)"));
    // The first share picked was paid in part; either may have been first.
    const std::vector<std::uint64_t> first = inputs_of(carved[0].tx);
    ASSERT_EQ(2u, first.size());
    const std::vector<std::string> adjusted = starting_with(lines, cat + "DEBUG|Adjusting amount paid to ");
    ASSERT_EQ(1u, adjusted.size());
    std::size_t matching = 0;
    for (const std::uint64_t part : first)
      matching += adjusted[0] == cat + "DEBUG|Adjusting amount paid to " + to_text + " from " + money(part) + " to " +
                                   money(part - carve) + " to accommodate " + money(carve) + " fee";
    EXPECT_LE(1u, matching) << adjusted[0];
    EXPECT_TRUE(has(lines, cat + "DEBUG|We have more to pay, starting another tx"));
    EXPECT_TRUE(has(lines, cat + "DEBUG|Considering whether to create a tx now, 2 inputs, tx limit " +
                             std::to_string(limit)));
    EXPECT_EQ(1u, inputs_of(carved[1].tx).size());
  }
}

// The sweep of chosen to to at a pool width, from the generator state known restarts:
// each transaction's bytes in turn.
std::vector<std::string> swept_bytes_at(tools::vivero2& w, const zazorededa::account_public_address& to,
                                        const std::vector<std::size_t>& chosen, unsigned width,
                                        const test_random::known_state_scope& known)
{
  tools::set_max_concurrency(width);
  tools::threadpool::getInstanceForCompute().recycle();
  known.restart();
  const auto ptxs = w.create_transactions_from(to, false, 1, chosen, {}, fake_outputs, 1, {}, false);
  std::vector<std::string> blobs;
  std::size_t spent = 0;
  for (const auto& p : ptxs)
  {
    spent += p.tx.vin.size();
    blobs.push_back(zazorededa::tx_to_blob(p.tx));
  }
  EXPECT_EQ(chosen.size(), spent);
  return blobs;
}

// The ring members are checked and the inputs signed on the compute pool: from the same
// generator state, a sweep of several inputs is the same transaction, byte for byte, at 1
// thread, at 3 and at 4.
TEST_F(tx_planners_node, a_sweep_is_the_same_bytes_at_any_pool_width)
{
  std::vector<std::size_t> chosen = spendable_of_a();
  ASSERT_GE(chosen.size(), 4u);
  chosen.resize(std::min<std::size_t>(chosen.size(), 8));
  const test_random::known_state_scope known(7);
  const unsigned width_before = tools::get_max_concurrency();
  // Once before, so that what the planner fetches and keeps the first time is kept for both.
  swept_bytes_at(a(), a_account().address(), chosen, 1, known);
  const auto narrow = swept_bytes_at(a(), a_account().address(), chosen, 1, known);
  const auto odd = swept_bytes_at(a(), a_account().address(), chosen, 3, known);
  const auto wide = swept_bytes_at(a(), a_account().address(), chosen, 4, known);
  tools::set_max_concurrency(width_before);
  tools::threadpool::getInstanceForCompute().recycle();
  ASSERT_FALSE(narrow.empty());
  EXPECT_TRUE(narrow == odd) << "the sweep's bytes differ between 1 thread and 3";
  EXPECT_TRUE(narrow == wide) << "the sweep's bytes differ between 1 thread and 4";
}

// A sweep of several transactions fetches their rings and builds them side by side on the
// pool: the same transactions, in the same order, byte for byte, at 1 thread, at 3 (one
// thread takes two of the five) and at 4; with the rings kept in the ring database from
// the first sweep, and without one, where every ring is drawn afresh.
TEST_F(tx_planners_node, a_sweep_of_several_transactions_is_the_same_bytes_at_any_pool_width)
{
  std::vector<std::size_t> chosen = spendable_of_a();
  ASSERT_GE(chosen.size(), 7u);
  chosen.resize(std::min<std::size_t>(chosen.size(), 10));
  // Two thirds of the limit is reached at two inputs: transactions of two.
  const std::uint64_t limit = estimated_weight(2, 2) * 3 / 2;
  ASSERT_GT(limit * 2 / 3, estimated_weight(1, 2));
  ASSERT_LE(limit * 2 / 3, estimated_weight(2, 2));
  ASSERT_TRUE(a().init(s_node->address(), boost::none, "", limit, true, plain));
  // A ring database of the case's own, so that it runs alone as well: the first sweep
  // stores the rings that the later ones read back.
  const std::string rings_before = a().get_ring_database();
  struct row
  {
    const char* name;
    std::string ring_database;
  };
  const row rows[] = {{"rings kept", s_dir->path + "/several_transactions_rings"}, {"rings drawn afresh", ""}};
  const test_random::known_state_scope known(11);
  const unsigned width_before = tools::get_max_concurrency();
  for (const row& r : rows)
  {
    SCOPED_TRACE(r.name);
    ASSERT_TRUE(a().set_ring_database(r.ring_database));
    swept_bytes_at(a(), a_account().address(), chosen, 1, known);
    const auto narrow = swept_bytes_at(a(), a_account().address(), chosen, 1, known);
    const auto odd = swept_bytes_at(a(), a_account().address(), chosen, 3, known);
    const auto wide = swept_bytes_at(a(), a_account().address(), chosen, 4, known);
    EXPECT_EQ((chosen.size() + 1) / 2, narrow.size()) << "not a sweep of transactions of two inputs";
    EXPECT_TRUE(narrow == odd) << "the sweep's bytes differ between 1 thread and 3";
    EXPECT_TRUE(narrow == wide) << "the sweep's bytes differ between 1 thread and 4";
  }
  tools::set_max_concurrency(width_before);
  tools::threadpool::getInstanceForCompute().recycle();
  ASSERT_TRUE(a().set_ring_database(rings_before));
  ASSERT_TRUE(a().init(s_node->address(), boost::none, "", 0, true, plain));
}

// More inputs than one transaction may carry: the sweep closes each transaction once its
// estimate reaches two thirds of the weight limit, and the node takes and mines them all.
TEST_F(tx_planners_node, a_sweep_of_many_inputs_is_split_by_weight)
{
  // One output swept into 15, and each of those into 15 again: 225 outputs of A, far
  // cheaper than as many coinbases. A few transactions a block: a block of sixteen of them
  // made the node grow its store inside the mining call, and the node hung there.
  constexpr std::size_t shares = 15;
  const auto fan_out = [](const std::vector<std::size_t>& from) {
    std::vector<crypto::hash> ids;
    for (const std::size_t i : from)
    {
      const auto p = a().create_transactions_single(transfers(a())[i].m_key_image, a_account().address(), false, shares,
                                                    fake_outputs, 1, {});
      EXPECT_EQ(1u, p.size());
      for (const auto& id : send(p))
        ids.push_back(id);
      if (ids.size() % 4 == 0)
        s_node->mine_blocks(1, spend_chain::address_of(third_account()));
    }
    mine_and_refresh(ids, 11);
    std::vector<std::size_t> made;
    for (std::size_t i = 0; i < transfers(a()).size(); ++i)
      if (std::find(ids.begin(), ids.end(), transfers(a())[i].m_txid) != ids.end() && transfers(a())[i].m_amount)
        made.push_back(i);
    return made;
  };
  std::vector<std::size_t> largest = spendable_of_a();
  ASSERT_FALSE(largest.empty());
  std::sort(largest.begin(), largest.end(),
            [](std::size_t x, std::size_t y) { return transfers(a())[x].m_amount > transfers(a())[y].m_amount; });
  const std::vector<std::size_t> first = fan_out({largest[0]});
  ASSERT_EQ(shares, first.size());
  const std::vector<std::size_t> second = fan_out(first);
  ASSERT_EQ(shares * shares, second.size());
  const std::vector<std::size_t> spendable = spendable_of_a();
  ASSERT_GT(spendable.size(), 200u);
  const std::uint64_t before = a().balance_all(false);

  // A lower weight limit than the chain's: the 2600 members of the 165 inputs that fit
  // under the chain's own limit cannot be four fifths distinct among the 12000 outputs of
  // this chain, and the ring check would refuse them.
  const std::uint64_t limit = 27000;
  ASSERT_TRUE(a().init(s_node->address(), boost::none, "", limit, true, plain));
  ASSERT_EQ(limit, a().get_upper_transaction_weight_limit());
  std::optional<log_capture> log(std::in_place, "*:WARNING,wallet.vivero2:DEBUG");
  const auto ptxs = a().create_transactions_all(0, a_account().address(), false, 1, fake_outputs, 1, {}, 0, {});
  const std::vector<std::string> lines = log->lines();
  log.reset();
  ASSERT_TRUE(a().init(s_node->address(), boost::none, "", 0, true, plain));
  ASSERT_GE(ptxs.size(), 2u);
  {
    // A's outputs are all at subaddress 0, which the sweep then takes; every transaction but
    // the last is followed by another.
    const auto times = [&](const std::string& l) { return std::size_t(std::count(lines.begin(), lines.end(), l)); };
    EXPECT_EQ(1u, times("wallet.vivero2|DEBUG|Spending from subaddress index 0"));
    EXPECT_EQ(ptxs.size() - 1, times("wallet.vivero2|DEBUG|We have more to pay, starting another tx"));
    // One weighing per input picked, each against the lowered limit: the count of k inputs
    // is the number of transactions with k inputs or more.
    std::size_t most = 0;
    for (const auto& p : ptxs)
      most = std::max(most, p.tx.vin.size());
    for (std::size_t k = 1; k <= most + 1; ++k)
    {
      std::size_t with_k = 0;
      for (const auto& p : ptxs)
        with_k += p.tx.vin.size() >= k;
      EXPECT_EQ(with_k, times("wallet.vivero2|DEBUG|Considering whether to create a tx now, " + std::to_string(k) +
                              " inputs, tx limit " + std::to_string(limit)))
        << k;
    }
  }
  const std::uint64_t target = limit * 2 / 3;
  const auto estimate = [](std::size_t inputs) {
    return tools::estimate_tx_weight(true, int(inputs), int(fake_outputs), 2, 0, true, true, true, true);
  };
  std::set<std::uint64_t> swept;
  std::uint64_t fees = 0;
  for (std::size_t n = 0; n < ptxs.size(); ++n)
  {
    SCOPED_TRACE(n);
    const auto& p = ptxs[n];
    const std::size_t inputs = p.selected_transfers.size();
    EXPECT_LT(zazorededa::get_transaction_weight(p.tx), limit);
    if (n + 1 < ptxs.size())
    {
      EXPECT_GE(estimate(inputs), target);
      EXPECT_LT(estimate(inputs - 1), target);
    }
    swept.insert(p.selected_transfers.begin(), p.selected_transfers.end());
    fees += p.fee;
  }
  EXPECT_EQ(std::set<std::uint64_t>(spendable.begin(), spendable.end()), swept);
  std::vector<crypto::hash> ids;
  for (const auto& p : ptxs)
  {
    ids.push_back(send({p})[0]);
    s_node->mine_blocks(1, spend_chain::address_of(third_account()));
  }
  mine_and_refresh(ids);
  EXPECT_EQ(before - fees, a().balance_all(false));
  for (const std::size_t i : spendable)
    EXPECT_TRUE(transfers(a())[i].m_spent) << i;
}
} // namespace

namespace
{
// What the device was told, in order: 'F' and 'R' for a switch to fake or real mode, 'o'
// for a signing run opened.
std::string mode_and_run_trail(const std::vector<std::vector<unsigned char>>& commands)
{
  std::string trail;
  for (const auto& c : commands)
  {
    if (c.size() >= 7 && c[1] == 0x72)
      trail += c[6] == 2 ? 'F' : c[6] == 1 ? 'R' : '?';
    else if (c.size() >= 2 && c[1] == 0x70)
      trail += 'o';
  }
  return trail;
}

std::size_t fee_commands(const std::vector<std::vector<unsigned char>>& commands)
{
  std::size_t n = 0;
  for (const auto& c : commands)
    if (c.size() >= 4 && c[1] == 0x7C && c[2] == 1 && c[3] == 1)
      ++n;
  return n;
}
} // namespace

TEST_F(tx_planners_node, a_payment_from_the_ledger_is_planned_in_fake_mode_and_signed_in_real_mode)
{
  tools::vivero2& w = *s_on_device;
  hw::device& device = w.get_account().get_device();
  ASSERT_EQ(hw::device::LEDGER, device.get_type());
  const std::uint64_t amount = 320000000;
  const std::uint64_t before = w.balance_all(false);
  ASSERT_GT(w.unlocked_balance(0, false), amount);
  const std::size_t pending = test_view::unconfirmed(w).size();
  const std::vector<crypto::hash> pool_before = pool();
  auto pay = [&] {
    return w.create_transactions_2({dest(b_account().address(), amount)}, fake_outputs, 1, {}, 0, {}, {});
  };

  // The fee refused on the device, which asks only in the final build: nothing is sent or
  // recorded, the run is closed and the device is back in mode none.
  s_device->set_fee_refused(true);
  s_device->clear_apdus();
  EXPECT_EQ("other: Fee denied on device.", failure_of([&] { pay(); }));
  s_device->set_fee_refused(false);
  const std::string refused_trail = mode_and_run_trail(s_device->apdus());
  EXPECT_EQ('F', refused_trail.front()) << refused_trail;
  EXPECT_EQ("Ro", refused_trail.substr(refused_trail.size() - 2)) << refused_trail;
  EXPECT_GE(fee_commands(s_device->apdus()), 2u);
  EXPECT_FALSE(s_device->run_open());
  EXPECT_EQ(hw::device::NONE, device.get_mode());
  EXPECT_EQ(pool_before, pool());
  EXPECT_EQ(pending, test_view::unconfirmed(w).size());
  EXPECT_EQ(before, w.balance_all(false));

  s_device->clear_apdus();
  const std::vector<tools::pending_tx> ptxs = pay();
  ASSERT_EQ(1u, ptxs.size());
  // Fake mode first, then trial runs, then real mode and the one run of the final build.
  const std::string trail = mode_and_run_trail(s_device->apdus());
  ASSERT_GE(trail.size(), 4u) << trail;
  EXPECT_EQ('F', trail.front()) << trail;
  EXPECT_EQ("Ro", trail.substr(trail.size() - 2)) << trail;
  EXPECT_EQ(std::string(trail.size() - 3, 'o'), trail.substr(1, trail.size() - 3)) << trail;
  EXPECT_EQ(hw::device::NONE, device.get_mode());
  EXPECT_FALSE(s_device->run_open());

  w.commit_tx(ptxs[0]);
  const crypto::hash id = zazorededa::get_transaction_hash(ptxs[0].tx);
  bool in_pool = false;
  const zazorededa::transaction held = node_tx(id, in_pool);
  EXPECT_TRUE(in_pool);
  EXPECT_EQ(node_fee_for(held, 1), held.rct_signatures.txnFee);
  mine_and_refresh({id});
  w.refresh(true);
  EXPECT_EQ((std::map<std::pair<std::uint32_t, std::uint32_t>, std::uint64_t>{{{0, 0}, amount}}), received_by(b(), id));
  EXPECT_EQ(before - amount - held.rct_signatures.txnFee, w.balance_all(false));
  expect_the_models_verify({id});
}

// The planners price a transaction from a build in the device's fake mode: its placeholder
// proofs and signatures must take the bytes the real ones take. Built both ways over the
// same rings and fee, for 1 to 16 inputs and 1 to 3 destinations (the change beside them).
TEST_F(tx_planners_node, a_trial_build_weighs_what_the_real_build_weighs)
{
  std::vector<std::uint64_t> coinbases;
  for (std::size_t i = 0; i < transfers(a()).size() && coinbases.size() < coinbases_of_a; ++i)
  {
    const std::vector<zazorededa::txin_v> vin = transfers(a())[i].m_tx.unpack().vin;
    if (vin.size() == 1 && std::holds_alternative<zazorededa::txin_gen>(vin[0]))
      coinbases.push_back(i);
  }
  ASSERT_EQ(coinbases_of_a, coinbases.size());
  hw::device& device = a().get_account().get_device();
  // Whatever way the case ends, the next one finds the device in mode none.
  struct mode_none
  {
    hw::device& d;
    ~mode_none() { d.set_mode(hw::device::NONE); }
  } restore{device};
  rct::RCTConfig config;
  config.range_proof_kind = rct::range_proof_kinds::padded_bulletproof;
  config.bulletproof_version = 4;
  const std::uint64_t fee = 100000000;
  for (std::size_t n_inputs : {1, 2, 3, 7, 16})
    for (std::size_t n_dsts : {1, 2, 3})
    {
      const std::vector<std::uint64_t> picked(coinbases.begin(), coinbases.begin() + n_inputs);
      dsts_t dsts;
      for (std::size_t i = 0; i < n_dsts; ++i)
        dsts.push_back(dest(b_account().address(), 1000000 * (i + 1)));
      std::vector<std::vector<tools::ring_member_entry>> outs;
      tools::vivero2::checked_key_set keys;
      zazorededa::transaction trial, real;
      tools::pending_tx trial_ptx, real_ptx;
      device.set_mode(hw::device::TRANSACTION_CREATE_FAKE);
      a().transfer_selected_rct(dsts, picked, fake_outputs, outs, keys, fee, {}, trial, trial_ptx, config, true);
      device.set_mode(hw::device::TRANSACTION_CREATE_REAL);
      a().transfer_selected_rct(dsts, picked, fake_outputs, outs, keys, fee, {}, real, real_ptx, config, true);
      const std::string trial_blob = zazorededa::tx_to_blob(trial), real_blob = zazorededa::tx_to_blob(real);
      const std::string at = std::to_string(n_inputs) + " in, " + std::to_string(n_dsts) + " out";
      ASSERT_EQ(n_inputs, real.vin.size()) << at;
      ASSERT_EQ(n_dsts + 1, real.vout.size()) << at;
      EXPECT_EQ(real_blob.size(), trial_blob.size()) << at;
      EXPECT_EQ(zazorededa::get_transaction_weight(real, real_blob.size()),
                zazorededa::get_transaction_weight(trial, trial_blob.size()))
        << at;
      EXPECT_EQ(real_ptx.change_dts.amount, trial_ptx.change_dts.amount) << at;
      // The real one is whole: the chain's checks pass.
      EXPECT_TRUE(rct::verRctSemanticsSimple(real.rct_signatures) && rct::verRctNonSemanticsSimple(real.rct_signatures))
        << at;
    }
}

// A plan keeps its inputs' one-time secrets and key images from its first build: over the
// same rings and from the same generator state, the real build that takes them is the
// same transaction, byte for byte, as one that makes them itself.
TEST_F(tx_planners_node, a_build_with_the_plans_kept_input_keys_is_the_same_bytes)
{
  std::vector<std::uint64_t> picked;
  for (std::size_t i = 0; i < transfers(a()).size() && picked.size() < 2; ++i)
  {
    const std::vector<zazorededa::txin_v> vin = transfers(a())[i].m_tx.unpack().vin;
    if (vin.size() == 1 && std::holds_alternative<zazorededa::txin_gen>(vin[0]))
      picked.push_back(i);
  }
  ASSERT_EQ(2u, picked.size());
  hw::device& device = a().get_account().get_device();
  struct restore
  {
    tools::vivero2& w;
    hw::device& d;
    ~restore()
    {
      w.m_plan_spent_keys = nullptr;
      d.set_mode(hw::device::NONE);
    }
  } restore_after{a(), device};
  rct::RCTConfig config;
  config.range_proof_kind = rct::range_proof_kinds::padded_bulletproof;
  config.bulletproof_version = 4;
  const std::uint64_t fee = 100000000;
  const dsts_t dsts{dest(b_account().address(), 4000000)};
  std::vector<std::vector<tools::ring_member_entry>> outs;
  tools::vivero2::checked_key_set checked;
  const test_random::known_state_scope known(31);
  auto real_blob = [&] {
    zazorededa::transaction tx;
    tools::pending_tx ptx;
    device.set_mode(hw::device::TRANSACTION_CREATE_REAL);
    known.restart();
    a().transfer_selected_rct(dsts, picked, fake_outputs, outs, checked, fee, {}, tx, ptx, config, true);
    return zazorededa::tx_to_blob(tx);
  };
  auto trial_build = [&] {
    zazorededa::transaction tx;
    tools::pending_tx ptx;
    device.set_mode(hw::device::TRANSACTION_CREATE_FAKE);
    a().transfer_selected_rct(dsts, picked, fake_outputs, outs, checked, fee, {}, tx, ptx, config, true);
  };
  // The first trial fetches the rings; every build after it is given them.
  trial_build();
  ASSERT_EQ(2u, outs.size());
  const std::string made_itself = real_blob();
  EXPECT_EQ(made_itself, real_blob());

  zazorededa::spent_output_keys kept;
  a().m_plan_spent_keys = &kept;
  trial_build();
  EXPECT_EQ(2u, kept.size());
  EXPECT_EQ(0u, kept.reused());
  const std::string with_kept_keys = real_blob();
  EXPECT_EQ(2u, kept.reused());
  EXPECT_TRUE(made_itself == with_kept_keys) << "the build with the kept keys differs";
}

} // namespace tx_planners_cases
