// Multisig groups of separate engines with their own files against the real test node:
// 2/3, 3/5 and 2/2 groups set up by passing texts, paid by coinbases mined to the group and
// by an ordinary wallet. Every member reports partial key images until the signers have
// exchanged their info once, and then holds the key images the multisig model computes and
// the balance the python3-lmdb reading of the node's store finds. A member proposes a
// payment, the others sign the set file in turn, the one that reaches the threshold
// finalizes it; the node takes it through "/sendrawtransaction" and mines it, and its
// CLSAGs check in the independent checker; after the next exchange every member shows the
// spend. The refusals below the threshold come last. Every wallet is closed and reopened
// from its files between steps. One node and one set of groups for the suite.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <sstream>

#include <fstream>

#include "command_output.h"
#include "log_capture.h"
#include "multisig_setup_support.h"
#include "../support/refresh_support.h"
#include "spend_chain_node.h"
#include "wallet/errors/wallet_errors.h"
#include "wallet/message_store/message_store.h"

namespace multisig_node_test
{
using namespace multisig_setup_test;
using test_view = tools::vivero2::test_view;
using zazorededa::tx_destination_entry;

// Coinbases unlock 60 blocks after their own.
constexpr std::uint64_t coinbase_unlock_blocks = 60;
// The payer's wallet reads the first blocks of the chain only; their coinbases are spendable.
constexpr std::uint64_t payer_scanned_blocks = 140;
constexpr std::uint64_t payer_first_unspent_height = 20;
constexpr std::size_t fake_outputs = 15;
constexpr std::uint64_t payment_fee = 100000000;
constexpr std::uint64_t coinbases_per_group = 2;
const rct::RCTConfig bp_plus{rct::range_proof_kinds::padded_bulletproof, 4};

// Hands the wallet password to a scan that meets an output, as the shell does.
struct password_giver : tools::i_vivero2_callback
{
  boost::optional<orvik::wipeable_string> on_get_password(const char*) override { return password(); }
};

password_giver& giver()
{
  static password_giver g;
  return g;
}

// A burner account the suite mines its other blocks to.
const test_chain::test_account& block_taker()
{
  static const test_chain::test_account a = test_chain::test_account::from_seed(0x6d7365326530303full);
  return a;
}

struct node_group
{
  std::uint32_t m = 0;
  std::string folder;
  std::vector<signer> members;
  std::string address;
  zazorededa::account_public_address keys;
  crypto::hash payment_id{}; // the ordinary wallet's payment to the group
  unsigned proposals = 0;
};

std::string blob_hex(const zazorededa::transaction& tx)
{
  const std::string blob = zazorededa::tx_to_blob(tx);
  return orvik::to_hex::string(
    orvik::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(blob.data()), blob.size()));
}

// The class and text of what f throws.
std::string failure_of(const std::function<void()>& f)
{
  try
  {
    f();
  }
  catch (const tools::error::multisig_import_needed& e)
  {
    return std::string("multisig_import_needed: ") + e.what();
  }
  catch (const tools::error::multisig_export_needed& e)
  {
    return std::string("multisig_export_needed: ") + e.what();
  }
  catch (const tools::error::wallet_internal_error& e)
  {
    return std::string("wallet_internal_error: ") + e.what();
  }
  catch (const std::exception& e)
  {
    return std::string("other: ") + e.what();
  }
  return "no exception";
}

std::string lines_of(const std::vector<std::string>& lines)
{
  std::string out;
  for (const auto& l : lines)
    out += l + "\n";
  return out;
}

class multisig_node : public ::testing::Test
{
protected:
  static void SetUpTestSuite()
  {
    s_dir.reset(new files_test::temp_dir);
    s_node.reset(new spend_chain::node(spend_chain::fixture_folder(), s_dir->path + "/node"));
    s_start_height = s_node->height();

    const std::pair<std::uint32_t, std::size_t> sizes[] = {{2, 3}, {3, 5}, {2, 2}};
    for (const auto& size : sizes)
    {
      node_group g;
      g.m = size.first;
      g.folder = s_dir->path + "/g" + std::to_string(size.first) + std::to_string(size.second);
      boost::filesystem::create_directory(g.folder);
      // The first group keeps the new wallet's default of keys encrypted in memory, so its
      // scans ask for the password; the others keep them open, which costs less.
      g.members = make_group(size.second, g.folder, zazorededa::MAINNET,
                             s_groups.empty() ? key_mode::encrypted : key_mode::open);
      // Every member closed and opened again from its files between rounds.
      set_up(g.members, g.m, [](std::vector<signer>& members) {
        for (auto& s : members)
          reopen(s);
      });
      ASSERT_TRUE(ready(*g.members[0].w));
      g.address = g.members[0].w->get_account().get_public_address_str(zazorededa::MAINNET);
      g.keys = g.members[0].w->get_account().get_keys().m_account_address;
      s_node->mine_blocks(coinbases_per_group, g.address);
      s_groups.push_back(std::move(g));
    }

    // An ordinary wallet pays each group from one of its coinbases.
    const test_chain::test_account miner = spend_chain::miner();
    auto payer = refresh_test::wallet_on(s_node->address(), &miner.keys);
    std::uint64_t received = 0;
    bool money = false;
    payer->refresh(true, 0, received, money, false, true, payer_scanned_blocks);
    ASSERT_TRUE(payer->set_ring_database(s_dir->path + "/rings"));
    std::size_t next = 0;
    auto& outputs = test_view::transfers(*payer);
    for (auto& g : s_groups)
    {
      while (next < outputs.size() && !(outputs[next].is_rct() && outputs[next].m_block_height >= payer_first_unspent_height &&
                                        outputs[next].m_block_height + coinbase_unlock_blocks < payer_scanned_blocks))
        ++next;
      ASSERT_LT(next, outputs.size());
      tx_destination_entry d;
      d.amount = outputs[next].amount() / 3;
      d.addr = g.keys;
      std::vector<std::vector<tools::ring_member_entry>> outs;
      tools::vivero2::checked_key_set checked;
      zazorededa::transaction tx;
      tools::pending_tx ptx;
      payer->transfer_selected_rct({d}, {next}, fake_outputs, outs, checked, payment_fee, {}, tx, ptx, bp_plus, true);
      payer->commit_tx(ptx);
      g.payment_id = zazorededa::get_transaction_hash(tx);
      ++next;
    }
    s_node->mine_blocks(1, spend_chain::address_of(block_taker()));
    s_node->mine_blocks(coinbase_unlock_blocks, spend_chain::address_of(block_taker()));
  }

  static void TearDownTestSuite()
  {
    s_groups.clear();
    s_node.reset();
    s_dir.reset();
  }

  // Closes the member's wallet, opens it from its files and points it at the node.
  static void reopen_on_node(signer& s)
  {
    reopen(s);
    s.w->callback(&giver());
    ASSERT_TRUE(s.w->init(s_node->address(), boost::none, "", 0, true, orvik::net_utils::ssl_support_t::disabled));
  }

  static void reopen_all(node_group& g)
  {
    for (auto& s : g.members)
    {
      s.w->store();
      reopen_on_node(s);
    }
  }

  static void refresh(vivero2& w)
  {
    std::uint64_t received = 0;
    bool money = false;
    w.refresh(true, s_start_height, received, money, false);
  }

  static std::string export_of(vivero2& w)
  {
    tools::wallet_keys_unlocker unlock(w, w.keeps_keys_encrypted(), password());
    return w.export_multisig();
  }

  static std::size_t import_into(vivero2& w, const std::vector<std::string>& files)
  {
    tools::wallet_keys_unlocker unlock(w, w.keeps_keys_encrypted(), password());
    return w.import_multisig(files, true);
  }

  // Every distinct key share of the group.
  static std::vector<std::string> shares_of(node_group& g)
  {
    std::set<std::string> shares;
    for (auto& s : g.members)
    {
      tools::wallet_keys_unlocker unlock(*s.w, s.w->keeps_keys_encrypted(), password());
      for (const auto& k : s.w->get_account().get_keys().m_multisig_keys)
        shares.insert(hex(k));
    }
    return {shares.begin(), shares.end()};
  }

  // What the store holds for the group: "output KEY AMOUNT IMAGE spent|unspent" lines in
  // chain order, then "balance N".
  static std::vector<std::string> store_scan(node_group& g)
  {
    vivero2& w = *g.members[0].w;
    std::string view;
    {
      tools::wallet_keys_unlocker unlock(w, w.keeps_keys_encrypted(), password());
      view = hex(w.get_account().get_keys().m_view_secret_key);
    }
    std::string command = std::string(TAVREL_PYTHON) + " " + test_paths::source("tests/wallet/multisig_store_scan.py") +
                          " " + s_node->data_dir() + "/fake/lmdb " + std::to_string(s_start_height) + " " + view + " " +
                          hex(g.keys.m_spend_public_key);
    for (const auto& share : shares_of(g))
      command += " " + share;
    return test_support::command_output_lines(command + " 2>&1");
  }

  // The wallet's outputs written as the store scan writes them.
  static std::vector<std::string> wallet_lines(vivero2& w)
  {
    std::vector<std::string> out;
    std::uint64_t unspent = 0;
    for (const auto& td : test_view::transfers(w))
    {
      out.push_back("output " + hex(td.get_public_key()) + " " + std::to_string(td.amount()) + " " +
                    hex(td.m_key_image) + (td.m_spent ? " spent" : " unspent"));
      if (!td.m_spent)
        unspent += td.amount();
    }
    out.push_back("balance " + std::to_string(unspent));
    return out;
  }

  // Every member found the group's coinbases and the payment, each with only its own
  // partial key image.
  static void expect_partial_images(node_group& g)
  {
    for (std::size_t i = 0; i < g.members.size(); ++i)
    {
      SCOPED_TRACE("member " + std::to_string(i));
      vivero2& w = *g.members[i].w;
      const auto& outputs = test_view::transfers(w);
      ASSERT_EQ(coinbases_per_group + 1, outputs.size());
      EXPECT_TRUE(w.has_multisig_partial_key_images());
      EXPECT_TRUE(w.get_multisig_wallet_state().has_multisig_partial_key_images);
      for (const auto& td : outputs)
      {
        EXPECT_TRUE(td.m_key_image_partial);
        EXPECT_FALSE(td.m_key_image_known);
      }
      EXPECT_EQ(g.payment_id, outputs.back().m_txid);
    }
  }

  // One full exchange: every member exports (and is reopened), then imports every other
  // member's file (and is reopened).
  static void exchange_info(node_group& g)
  {
    std::vector<std::string> files;
    for (auto& s : g.members)
      files.push_back(export_of(*s.w));
    reopen_all(g);
    for (std::size_t i = 0; i < g.members.size(); ++i)
      EXPECT_EQ(test_view::transfers(*g.members[i].w).size(),
                import_into(*g.members[i].w, others(files, i)))
        << "member " << i;
    reopen_all(g);
  }

  // Every member's outputs, key images and balance are the store's.
  static void expect_store_state(node_group& g)
  {
    const auto store = store_scan(g);
    ASSERT_FALSE(store.empty());
    for (std::size_t i = 0; i < g.members.size(); ++i)
    {
      SCOPED_TRACE("member " + std::to_string(i));
      vivero2& w = *g.members[i].w;
      EXPECT_EQ(lines_of(store), lines_of(wallet_lines(w)));
      EXPECT_EQ("balance " + std::to_string(w.balance(0, false)), store.back());
      EXPECT_FALSE(w.has_multisig_partial_key_images());
    }
  }

  // Every member reopened and brought up to the node's top.
  static void refresh_all(node_group& g)
  {
    for (auto& s : g.members)
    {
      reopen_on_node(s);
      refresh(*s.w);
    }
  }

  // Member `by` proposes a payment of a quarter of the group's output `output` to the
  // chain's recipient, over rings the node gives; the set file's path.
  static std::string propose(node_group& g, std::size_t by, std::size_t output)
  {
    vivero2& w = *g.members[by].w;
    tx_destination_entry d;
    d.amount = test_view::transfers(w).at(output).amount() / 4;
    d.addr = spend_chain::recipient().address();
    std::vector<std::vector<tools::ring_member_entry>> outs;
    tools::vivero2::checked_key_set checked;
    zazorededa::transaction tx;
    tools::pending_tx ptx;
    const std::string file = g.folder + "/proposal" + std::to_string(++g.proposals);
    tools::wallet_keys_unlocker unlock(w, w.keeps_keys_encrypted(), password());
    w.transfer_selected_rct({d}, {output}, fake_outputs, outs, checked, payment_fee, {}, tx, ptx, bp_plus, true);
    EXPECT_TRUE(w.save_multisig_tx(std::vector<tools::pending_tx>{ptx}, file));
    return file;
  }

  // Member `by`, opened again from its files, signs the set file in place; the ids it
  // completed.
  static std::vector<crypto::hash> sign_file(node_group& g, std::size_t by, const std::string& file)
  {
    signer& s = g.members[by];
    reopen_on_node(s);
    std::vector<crypto::hash> ids;
    tools::wallet_keys_unlocker unlock(*s.w, s.w->keeps_keys_encrypted(), password());
    EXPECT_TRUE(s.w->sign_multisig_tx_from_file(file, ids, {}));
    return ids;
  }

  static tools::multisig_tx_set read_set(node_group& g, std::size_t by, const std::string& file)
  {
    tools::multisig_tx_set set;
    EXPECT_TRUE(g.members[by].w->load_multisig_tx_from_file(file, set));
    return set;
  }

  // The node's answer to "/sendrawtransaction": its status, and the reason when it gives one.
  static std::string send_raw(const zazorededa::transaction& tx)
  {
    zazorededa::COMMAND_RPC_SEND_RAW_TX::request req{};
    req.tx_as_hex = blob_hex(tx);
    zazorededa::COMMAND_RPC_SEND_RAW_TX::response res{};
    if (!node_call("/sendrawtransaction", req, res))
      return "no answer";
    return res.status + (res.reason.empty() ? "" : ", " + res.reason);
  }

  // The node's record of a transaction: "pool", "mined at N" or "missing".
  static std::string where_is(const crypto::hash& id)
  {
    zazorededa::COMMAND_RPC_GET_TRANSACTIONS::request req{};
    req.txs_hashes.push_back(hex(id));
    zazorededa::COMMAND_RPC_GET_TRANSACTIONS::response res{};
    if (!node_call("/gettransactions", req, res) ||
        res.status != "OK")
      return "no answer";
    if (res.txs.empty())
      return "missing";
    return res.txs[0].in_pool ? "pool" : "mined at " + std::to_string(res.txs[0].block_height);
  }

  template <typename request, typename response>
  static bool node_call(const std::string& path, const request& req, response& res)
  {
    orvik::net_utils::http::http_simple_client client;
    client.set_server("127.0.0.1", std::to_string(s_node->port()), boost::none,
                      orvik::net_utils::ssl_support_t::disabled);
    return orvik::net_utils::invoke_http_json(path, req, res, client, refresh_test::rpc_timeout);
  }

  // The independent reader parses the mined transaction, its rings come from the node's
  // store, and every CLSAG and range proof checks in the Python checkers.
  static std::string independent_check(const zazorededa::transaction& tx, const std::string& folder)
  {
    const std::string list = folder + "/finished.txt";
    {
      std::ofstream out(list);
      out << hex(zazorededa::get_transaction_hash(tx)) << " " << blob_hex(tx) << "\n";
    }
    return files_test::run(std::string(TAVREL_PYTHON) + " " +
                           files_test::quote(test_paths::source("tests/functional/wallet/constructed_tx_check.py")) +
                           " " + files_test::quote(s_node->data_dir()) + " " + files_test::quote(test_paths::source("")) +
                           " " + files_test::quote(list) + " 2>&1");
  }

  // Before any exchange, a proposer has nobody's nonces.
  static void expect_proposal_needs_an_import(node_group& g)
  {
    vivero2& w = *g.members[0].w;
    tx_destination_entry d;
    d.amount = 1000000;
    d.addr = spend_chain::recipient().address();
    std::vector<std::vector<tools::ring_member_entry>> outs;
    tools::vivero2::checked_key_set checked;
    zazorededa::transaction tx;
    tools::pending_tx ptx;
    tools::wallet_keys_unlocker unlock(w, w.keeps_keys_encrypted(), password());
    EXPECT_EQ("multisig_import_needed: Not enough multisig data was found to sign: import multisig data from more "
              "other participants",
              failure_of([&] {
                w.transfer_selected_rct({d}, {0}, fake_outputs, outs, checked, payment_fee, {}, tx, ptx, bp_plus, true);
              }));
  }

  static void run_first_exchange(node_group& g)
  {
    refresh_all(g);
    expect_partial_images(g);
    expect_proposal_needs_an_import(g);
    reopen_all(g);
    expect_partial_images(g);
    exchange_info(g);
    expect_store_state(g);
  }

  // Member 0 proposes a spend of the group's first coinbase, members 1 to M - 1 sign the
  // file in turn and the last of them finalizes; the node takes, mines and the checker
  // passes the transaction; after the next exchange every member shows the spend.
  // Every member's secret keys, shares and nonces, as hex.
  static std::vector<std::string> secrets_of(node_group& g)
  {
    std::vector<std::string> out;
    for (auto& s : g.members)
    {
      vivero2& w = *s.w;
      tools::wallet_keys_unlocker unlock(w, w.keeps_keys_encrypted(), password());
      const auto& keys = w.get_account().get_keys();
      out.push_back(hex(keys.m_spend_secret_key));
      out.push_back(hex(keys.m_view_secret_key));
      for (const auto& k : keys.m_multisig_keys)
        out.push_back(hex(k));
      for (const auto& td : test_view::transfers(w))
        for (const auto& k : td.m_multisig_k)
          out.push_back(hex(k));
    }
    return out;
  }

  static void run_spend(node_group& g, bool watch_logs = false)
  {
    // With watch_logs, everything from the proposal to the finished set is logged at trace
    // level, and no secret may show in it.
    std::vector<std::string> secrets;
    std::unique_ptr<log_capture> capture;
    if (watch_logs)
    {
      secrets = secrets_of(g);
      capture.reset(new log_capture("*:TRACE"));
    }
    const std::string file = propose(g, 0, 0);
    reopen_all(g);
    // Each writing of the file: the signers so far, and no signer's secret nonce.
    const auto expect_written = [&](std::size_t reader, std::size_t signers) {
      const tools::multisig_tx_set written = read_set(g, reader, file);
      EXPECT_EQ(signers, written.m_signers.size());
      ASSERT_EQ(1u, written.m_ptx.size());
      for (const auto& src : written.m_ptx[0].construction_data.sources)
        EXPECT_EQ(rct::Z, src.multisig_data.k);
    };
    expect_written(1, 1);
    std::vector<crypto::hash> ids;
    for (std::size_t i = 1; i < g.m; ++i)
    {
      SCOPED_TRACE("signer " + std::to_string(i));
      ids = sign_file(g, i, file);
      EXPECT_EQ(i + 1 == g.m ? 1u : 0u, ids.size());
      expect_written(i, i + 1);
    }
    ASSERT_EQ(1u, ids.size());
    const tools::multisig_tx_set set = read_set(g, g.m - 1, file);
    ASSERT_EQ(1u, set.m_ptx.size());
    const zazorededa::transaction& tx = set.m_ptx[0].tx;
    ASSERT_EQ(ids[0], zazorededa::get_transaction_hash(tx));
    if (capture)
    {
      const std::string logged = capture->text();
      capture.reset();
      EXPECT_NE(std::string::npos, logged.find("multisig transactions"));
      secrets.push_back(hex(set.m_ptx[0].tx_key));
      for (const auto& k : set.m_ptx[0].additional_tx_keys)
        secrets.push_back(hex(k));
      for (const auto& secret : secrets)
        EXPECT_EQ(std::string::npos, logged.find(secret)) << "a secret in the log";
    }

    EXPECT_EQ("OK", send_raw(tx));
    EXPECT_EQ("pool", where_is(ids[0]));
    const std::uint64_t height = s_node->height();
    s_node->mine_blocks(1, spend_chain::address_of(block_taker()));
    EXPECT_EQ("mined at " + std::to_string(height), where_is(ids[0]));
    const std::string said = independent_check(tx, g.folder);
    EXPECT_NE(std::string::npos, said.find("1 passed, 0 failed")) << said;

    // The spend is seen by every member; the change carries partial images until the
    // next exchange.
    refresh_all(g);
    for (std::size_t i = 0; i < g.members.size(); ++i)
    {
      SCOPED_TRACE("member " + std::to_string(i));
      vivero2& w = *g.members[i].w;
      const auto& outputs = test_view::transfers(w);
      ASSERT_EQ(coinbases_per_group + 2, outputs.size());
      EXPECT_TRUE(outputs[0].m_spent);
      EXPECT_EQ(ids[0], outputs.back().m_txid);
      EXPECT_TRUE(outputs.back().m_key_image_partial);
      EXPECT_TRUE(w.has_multisig_partial_key_images());
    }
    reopen_all(g);
    exchange_info(g);
    expect_store_state(g);
  }

  static std::unique_ptr<files_test::temp_dir> s_dir;
  static std::unique_ptr<spend_chain::node> s_node;
  static std::uint64_t s_start_height;
  static std::vector<node_group> s_groups;
};
std::unique_ptr<files_test::temp_dir> multisig_node::s_dir;
std::unique_ptr<spend_chain::node> multisig_node::s_node;
std::uint64_t multisig_node::s_start_height = 0;
std::vector<node_group> multisig_node::s_groups;

TEST_F(multisig_node, two_of_three)
{
  ASSERT_EQ(3u, s_groups.size());
  node_group& g = s_groups[0];
  run_first_exchange(g);
  run_spend(g);

  // The third signer of a complete set is refused.
  const std::string file = propose(g, 0, 1);
  EXPECT_EQ(1u, sign_file(g, 1, file).size());
  reopen_on_node(g.members[2]);
  vivero2& third = *g.members[2].w;
  tools::multisig_tx_set set = read_set(g, 2, file);
  std::vector<crypto::hash> ids;
  tools::wallet_keys_unlocker unlock(third, third.keeps_keys_encrypted(), password());
  EXPECT_EQ("wallet_internal_error: Transaction is already fully signed",
            failure_of([&] { third.sign_multisig_tx(set, ids); }));
}

TEST_F(multisig_node, three_of_five)
{
  ASSERT_EQ(3u, s_groups.size());
  node_group& g = s_groups[1];
  run_first_exchange(g);
  run_spend(g);

  // Signed by two of three: no completed id, and the node refuses its transaction.
  const std::string file = propose(g, 0, 1);
  EXPECT_TRUE(sign_file(g, 1, file).empty());
  const tools::multisig_tx_set set = read_set(g, 1, file);
  EXPECT_EQ(2u, set.m_signers.size());
  ASSERT_EQ(1u, set.m_ptx.size());
  const std::string said = send_raw(set.m_ptx[0].tx);
  EXPECT_EQ(0u, said.rfind("Failed", 0)) << said;
  EXPECT_EQ("missing", where_is(zazorededa::get_transaction_hash(set.m_ptx[0].tx)));
}

TEST_F(multisig_node, two_of_two)
{
  ASSERT_EQ(3u, s_groups.size());
  node_group& g = s_groups[2];
  run_first_exchange(g);
  run_spend(g, true);

  // A co-signer that exported again since the proposal has none of the nonces it used.
  const std::string file = propose(g, 0, 1);
  reopen_on_node(g.members[1]);
  export_of(*g.members[1].w);
  g.members[1].w->store();
  reopen_on_node(g.members[1]);
  vivero2& w = *g.members[1].w;
  std::vector<crypto::hash> ids;
  tools::wallet_keys_unlocker unlock(w, w.keeps_keys_encrypted(), password());
  EXPECT_EQ(0u, failure_of([&] { w.sign_multisig_tx_from_file(file, ids, {}); }).rfind("multisig_export_needed: ", 0));
  EXPECT_TRUE(ids.empty());
}
} // namespace multisig_node_test
