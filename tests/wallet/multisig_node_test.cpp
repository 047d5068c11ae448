// Multisig groups of separate engines with their own files against the real test node:
// 2/3, 3/5 and 2/2 groups set up by passing texts, paid by coinbases mined to the group and
// by an ordinary wallet; every member reports partial key images until the signers have
// exchanged their info once, and then holds the key images the multisig model computes and
// the balance the python3-lmdb reading of the node's store finds. Every wallet is closed
// and reopened from its files between steps. One node and one set of groups for the suite.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <sstream>

#include "command_output.h"
#include "multisig_setup_support.h"
#include "refresh_support.h"
#include "spend_chain_node.h"
#include "wallet/errors/wallet_errors.h"

namespace multisig_node_test
{
using namespace multisig_setup_test;
using refresh_test::refresh_test_access;
using zazorededa::tx_destination_entry;

// Coinbases unlock 60 blocks after their own.
constexpr std::uint64_t coinbase_unlock_blocks = 60;
// The payer's wallet reads the first blocks of the chain only; their coinbases are spendable.
constexpr std::uint64_t payer_scanned_blocks = 140;
constexpr std::uint64_t payer_first_unspent_height = 20;
constexpr std::size_t fake_outputs = 15;
constexpr std::uint64_t payment_fee = 100000000;
constexpr std::uint64_t coinbases_per_group = 2;
const rct::RCTConfig bp_plus{rct::RangeProofPaddedBulletproof, 4};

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
  std::vector<signer> members;
  std::string address;
  zazorededa::account_public_address keys;
  crypto::hash payment_id{}; // the ordinary wallet's payment to the group
};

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
      const std::string folder = s_dir->path + "/g" + std::to_string(size.first) + std::to_string(size.second);
      boost::filesystem::create_directory(folder);
      // The first group keeps the new wallet's default of keys encrypted in memory, so its
      // scans ask for the password; the others keep them open, which costs less.
      g.members = make_group(size.second, folder, zazorededa::MAINNET,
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
    auto& outputs = refresh_test_access::transfers(*payer);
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
    for (const auto& td : refresh_test_access::transfers(w))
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
      const auto& outputs = refresh_test_access::transfers(w);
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
      EXPECT_EQ(refresh_test_access::transfers(*g.members[i].w).size(),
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

  static void run_first_exchange(node_group& g)
  {
    for (auto& s : g.members)
    {
      reopen_on_node(s);
      refresh(*s.w);
    }
    expect_partial_images(g);
    reopen_all(g);
    expect_partial_images(g);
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
  run_first_exchange(s_groups[0]);
}

TEST_F(multisig_node, three_of_five)
{
  ASSERT_EQ(3u, s_groups.size());
  run_first_exchange(s_groups[1]);
}

TEST_F(multisig_node, two_of_two)
{
  ASSERT_EQ(3u, s_groups.size());
  run_first_exchange(s_groups[2]);
}
} // namespace multisig_node_test
