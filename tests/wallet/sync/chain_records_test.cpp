// The chain view's own rules without a daemon: the sparse history, the fork table of
// downloaded blocks, export and import of the hash chain, and undoing blocks from a height
// over records put in the way the scanner leaves them.
#include <gtest/gtest.h>

#include <list>
#include <string>
#include <vector>

#include "../support/test_view.h"
#include "../support/engine_support.h"
#include "../support/log_support.h"
#include "wallet/sync/chain_helpers.h"
#include "zazorededa_basic/genesis_block.h"
#include "zazorededa_basic/zazorededa_config.h"
#include "zazorededa_basic/zazorededa_format_utils.h"

using tools::vivero2;
using chain_access = tools::vivero2::test_view;

namespace
{
crypto::hash id_of(std::uint64_t height)
{
  crypto::hash h{};
  for (int i = 0; i < 8; ++i)
    h.data[i] = static_cast<char>((height >> (8 * i)) & 0xff);
  h.data[31] = 0x5a;
  return h;
}

crypto::hash network_genesis(zazorededa::network_type nettype)
{
  const auto& config = zazorededa::get_config(nettype);
  zazorededa::block b;
  EXPECT_TRUE(zazorededa::generate_genesis_block(b, config.GENESIS_TX, config.GENESIS_NONCE));
  return zazorededa::get_block_hash(b);
}

// A chain of ids id_of(0) .. id_of(n - 1) from offset 0.
void fill_chain(vivero2& w, std::uint64_t n)
{
  auto& chain = chain_access::chain(w);
  chain.clear();
  for (std::uint64_t h = 0; h < n; ++h)
    chain.push_back(id_of(h));
}

std::vector<std::uint64_t> heights_of(const std::list<crypto::hash>& history)
{
  std::vector<std::uint64_t> out;
  for (const auto& h : history)
  {
    std::uint64_t v = 0;
    for (int i = 0; i < 8; ++i)
      v |= std::uint64_t(static_cast<unsigned char>(h.data[i])) << (8 * i);
    out.push_back(v);
  }
  return out;
}

struct recorder : tools::i_vivero2_callback
{
  std::vector<std::vector<std::uint64_t>> reorgs;
  void on_reorg(std::uint64_t height, std::uint64_t blocks, std::uint64_t transfers) override
  {
    reorgs.push_back({height, blocks, transfers});
  }
};

TEST(chain_history, sparse_ids_newest_first_genesis_last)
{
  auto w = engine_test::make_engine();
  struct row
  {
    std::uint64_t size, offset, granularity;
    std::vector<std::uint64_t> expected;
  };
  const std::vector<row> rows = {
    {1, 0, 1, {0}},
    {5, 0, 1, {4, 3, 2, 1, 0}},
    {30, 0, 1, {29, 28, 27, 26, 25, 24, 23, 22, 21, 20, 19, 17, 13, 5, 0}},
    // R is 0: the oldest held id, then the genesis id, which is the same one.
    {500, 0, 1024, {0, 0}},
  };
  for (const auto& r : rows)
  {
    fill_chain(*w, r.size);
    std::list<crypto::hash> history;
    w->get_short_chain_history(history, r.granularity);
    EXPECT_EQ(r.expected, heights_of(history)) << "size " << r.size << " granularity " << r.granularity;
  }

  fill_chain(*w, 5000);
  std::list<crypto::hash> coarse;
  w->get_short_chain_history(coarse, 1024);
  EXPECT_EQ(4095u, heights_of(coarse).front());
  EXPECT_EQ(0u, heights_of(coarse).back());

  // Offset 1000: the oldest held id, then the genesis id that is no longer held.
  fill_chain(*w, 1200);
  chain_access::chain(*w).trim(1000);
  ASSERT_EQ(1000u, chain_access::chain(*w).offset());
  std::list<crypto::hash> trimmed;
  w->get_short_chain_history(trimmed);
  const auto heights = heights_of(trimmed);
  ASSERT_GE(heights.size(), 2u);
  EXPECT_EQ(1199u, heights.front());
  EXPECT_EQ(1000u, heights[heights.size() - 2]);
  EXPECT_EQ(0u, heights.back());
  for (std::size_t i = 0; i + 2 < heights.size(); ++i)
    EXPECT_GT(heights[i], 1000u);
}

TEST(chain_forks, table_and_verdicts)
{
  const auto main_table = tools::wallet_validation_forks(zazorededa::MAINNET);
  ASSERT_EQ(3u, main_table.second);
  EXPECT_EQ(17, main_table.first[2].version);
  EXPECT_EQ(100000u, main_table.first[2].height);
  // Built once: the same records every time.
  EXPECT_EQ(main_table.first, tools::wallet_validation_forks(zazorededa::MAINNET).first);
  EXPECT_EQ(2u, tools::wallet_validation_forks(zazorededa::TESTNET).second);
  EXPECT_EQ(2u, tools::wallet_validation_forks(zazorededa::STAGENET).second);

  struct row
  {
    zazorededa::network_type net;
    std::uint8_t version;
    std::uint64_t height;
    bool wallet_outdated, daemon_outdated;
  };
  const std::vector<row> rows = {
    {zazorededa::MAINNET, 1, 0, false, false},
    {zazorededa::MAINNET, 1, 1, false, true},
    {zazorededa::MAINNET, 16, 1, false, false},
    {zazorededa::MAINNET, 16, 99999, false, false},
    {zazorededa::MAINNET, 16, 100000, false, true},
    {zazorededa::MAINNET, 16, 0, false, true},
    {zazorededa::MAINNET, 17, 100000, false, false},
    {zazorededa::MAINNET, 17, 99999, false, true},
    {zazorededa::MAINNET, 2, 50, false, true},
    {zazorededa::MAINNET, 15, 50, false, true},
    {zazorededa::MAINNET, 18, 5, true, false},
    {zazorededa::MAINNET, 18, 200000, true, false},
    {zazorededa::TESTNET, 16, 200000, false, false},
    {zazorededa::TESTNET, 1, 0, false, false},
    {zazorededa::TESTNET, 17, 200000, true, false},
    {zazorededa::STAGENET, 16, 1, false, false},
  };
  for (const auto& r : rows)
  {
    bool wallet_outdated = true, daemon_outdated = true;
    tools::check_block_hard_fork_version(r.net, r.version, r.height, wallet_outdated, daemon_outdated);
    EXPECT_EQ(r.wallet_outdated, wallet_outdated) << int(r.version) << " at " << r.height;
    EXPECT_EQ(r.daemon_outdated, daemon_outdated) << int(r.version) << " at " << r.height;
  }
}

TEST(chain_export, import_restores_the_exported_chain)
{
  auto w = engine_test::make_engine();
  const crypto::hash genesis = network_genesis(zazorededa::MAINNET);
  for (const std::uint64_t trim_to : {std::uint64_t(0), std::uint64_t(7)})
  {
    auto& chain = chain_access::chain(*w);
    chain.clear();
    chain.push_back(genesis);
    for (std::uint64_t h = 1; h < 12; ++h)
      chain.push_back(id_of(h));
    chain.trim(trim_to);
    const auto exported = w->export_blockchain();
    EXPECT_EQ(trim_to, std::get<0>(exported));
    EXPECT_EQ(genesis, std::get<1>(exported));
    EXPECT_EQ(12u - trim_to, std::get<2>(exported).size());

    chain.clear();
    chain.push_back(id_of(99));
    w->import_blockchain(exported);
    EXPECT_EQ(trim_to, chain.offset());
    EXPECT_EQ(12u, chain.size());
    EXPECT_EQ(genesis, chain.stored_genesis());
    for (std::uint64_t h = trim_to; h < 12; ++h)
      EXPECT_EQ(h == 0 ? genesis : id_of(h), chain[h]);
  }
}

TEST(chain_export, import_of_another_network_leaves_the_chain)
{
  auto w = engine_test::make_engine();
  auto& chain = chain_access::chain(*w);
  chain.push_back(network_genesis(zazorededa::MAINNET));
  chain.push_back(id_of(1));
  const tools::exported_hashchain foreign{0, network_genesis(zazorededa::TESTNET),
                                          {network_genesis(zazorededa::TESTNET), id_of(1), id_of(2)}};
  try
  {
    w->import_blockchain(foreign);
    FAIL() << "no refusal";
  }
  catch (const tools::error::wallet_internal_error& e)
  {
    EXPECT_NE(std::string(e.what()).find("Genesis block mismatch. You probably use wallet without testnet (or "
                                          "stagenet) flag with blockchain from test (or stage) network or vice versa"),
              std::string::npos);
  }
  EXPECT_EQ(2u, chain.size());
  EXPECT_EQ(network_genesis(zazorededa::MAINNET), chain.stored_genesis());
  EXPECT_EQ(id_of(1), chain[1]);
}

// Ten blocks; outputs at heights 2, 5 (spent at 6), 7 (three outputs of one transaction),
// 8 (key image not known) and 8 (partial key image); payments at 3 and 7; confirmed
// transfers at 4 and 7.
struct detach_fixture : ::testing::Test
{
  std::unique_ptr<vivero2> w = engine_test::make_engine();
  recorder events;

  void SetUp() override
  {
    fill_chain(*w, 10);
    chain_access::add_output(*w, 2, id_of(102), 1);
    const std::size_t spent = chain_access::add_output(*w, 5, id_of(105), 2);
    chain_access::transfers(*w)[spent].m_spent = true;
    chain_access::transfers(*w)[spent].m_spent_height = 6;
    chain_access::transfers(*w)[spent].m_frozen = true;
    chain_access::transfers(*w)[spent].m_uses = {{5, id_of(900)}, {6, id_of(901)}, {8, id_of(902)}};
    const std::size_t early_spent = chain_access::add_output(*w, 2, id_of(106), 3);
    chain_access::transfers(*w)[early_spent].m_spent = true;
    chain_access::transfers(*w)[early_spent].m_spent_height = 4;
    for (unsigned char k : {4, 5, 6})
      chain_access::add_output(*w, 7, id_of(107), k);
    chain_access::add_output(*w, 8, id_of(108), 7, false);
    chain_access::add_output(*w, 8, id_of(109), 8, true, true);

    tools::payment_details early;
    early.m_tx_hash = id_of(203);
    early.m_block_height = 3;
    tools::payment_details late;
    late.m_tx_hash = id_of(207);
    late.m_block_height = 7;
    chain_access::payments(*w).emplace(id_of(1), early);
    chain_access::payments(*w).emplace(id_of(1), late);

    tools::confirmed_transfer_details out_early;
    out_early.m_block_height = 4;
    tools::confirmed_transfer_details out_late;
    out_late.m_block_height = 7;
    zazorededa::tx_destination_entry dest;
    dest.amount = 777;
    out_late.m_dests = {dest};
    chain_access::confirmed(*w).emplace(id_of(304), out_early);
    chain_access::confirmed(*w).emplace(id_of(307), out_late);

    tools::unconfirmed_transfer_details pending;
    chain_access::unconfirmed(*w).emplace(id_of(400), pending);

    auto& synced = chain_access::background_state(*w).txs;
    synced[id_of(501)].height = 3;
    synced[id_of(502)].height = 6;
    w->callback(&events);
  }
};

TEST_F(detach_fixture, detach_removes_everything_learnt_from_the_height_up)
{
  log_test::capture log("wallet.vivero2:DEBUG");
  tools::vivero2::output_tracker_map tracker{{{0, 5}, 1}, {{0, 9}, 4}};
  const auto dbd = w->detach_blockchain(6, &tracker);

  // Outputs: the first received at or above 6 is the one at 7 (index 3); the rest go too.
  const auto& transfers = chain_access::transfers(*w);
  ASSERT_EQ(3u, transfers.size());
  EXPECT_FALSE(transfers[1].m_spent) << "spent at 6: unspent again";
  EXPECT_EQ(0u, transfers[1].m_spent_height);
  EXPECT_FALSE(transfers[1].m_frozen);
  EXPECT_EQ((std::vector<std::pair<std::uint64_t, crypto::hash>>{{5, id_of(900)}}), transfers[1].m_uses);
  EXPECT_TRUE(transfers[2].m_spent) << "spent below 6 stays spent";
  EXPECT_EQ(4u, transfers[2].m_spent_height);
  EXPECT_EQ(3u, chain_access::key_images(*w).size());
  EXPECT_EQ(3u, chain_access::pub_keys(*w).size());
  for (const auto& e : chain_access::key_images(*w))
    EXPECT_LT(e.second, 3u);
  EXPECT_TRUE(tracker.empty());

  // Hash chain: ids 0 to 5 stay; 6 to 9 come back in order.
  EXPECT_EQ(6u, chain_access::chain(*w).size());
  EXPECT_EQ(10u, dbd.original_chain_size);
  ASSERT_EQ(4u, dbd.detached_blockchain.size());
  EXPECT_EQ(id_of(6), dbd.detached_blockchain.stored_genesis());
  for (std::uint64_t i = 0; i < 4; ++i)
    EXPECT_EQ(id_of(6 + i), dbd.detached_blockchain[i]);

  // Payments and confirmed transfers at or above 6; the pending one stays.
  ASSERT_EQ(1u, chain_access::payments(*w).size());
  EXPECT_EQ(3u, chain_access::payments(*w).begin()->second.m_block_height);
  ASSERT_EQ(1u, chain_access::confirmed(*w).size());
  EXPECT_EQ(1u, chain_access::confirmed(*w).count(id_of(304)));
  EXPECT_EQ(1u, chain_access::unconfirmed(*w).size());
  ASSERT_EQ(1u, dbd.detached_confirmed_txs_dests.count(id_of(307)));
  ASSERT_EQ(1u, dbd.detached_confirmed_txs_dests.at(id_of(307)).size());
  EXPECT_EQ(777u, dbd.detached_confirmed_txs_dests.at(id_of(307))[0].amount);

  EXPECT_EQ((std::unordered_set<crypto::hash>{id_of(107), id_of(108), id_of(109), id_of(207), id_of(307)}),
            dbd.detached_tx_hashes);
  EXPECT_EQ(1u, chain_access::background_state(*w).txs.size());
  EXPECT_EQ(1u, chain_access::background_state(*w).txs.count(id_of(501)));

  EXPECT_TRUE(log.has("Detaching blockchain on height 6"));
  EXPECT_TRUE(log.has("Resetting spent/frozen status for output 1: <"));
  EXPECT_TRUE(log.has("Setting UNSPENT: ki <"));
  EXPECT_TRUE(log.has("5 transfers detached / expected 3"));
  EXPECT_TRUE(log.has("4 blocks detached / expected 4"));
  EXPECT_TRUE(log.has("Detached blockchain on height 6, transfers detached 5, blocks detached 4"));
}

TEST_F(detach_fixture, detach_just_above_the_top_removes_no_block)
{
  log_test::capture log("wallet.vivero2:DEBUG");
  chain_access::transfers(*w)[1].m_spent_height = 10;
  tools::vivero2::output_tracker_map tracker{{{0, 5}, 1}};
  const auto dbd = w->detach_blockchain(10, &tracker);
  EXPECT_EQ(10u, chain_access::chain(*w).size());
  EXPECT_TRUE(dbd.detached_blockchain.empty());
  EXPECT_EQ(10u, dbd.original_chain_size);
  EXPECT_TRUE(tracker.empty());
  EXPECT_FALSE(chain_access::transfers(*w)[1].m_spent);
  EXPECT_EQ(8u, chain_access::transfers(*w).size());
  EXPECT_TRUE(log.has("0 blocks detached / expected 0"));

  // Nothing was detached: re-attaching keeps the size.
  auto copy = dbd;
  EXPECT_NO_THROW(tools::reattach_blockchain(chain_access::chain(*w), copy));
}

TEST_F(detach_fixture, reorg_reports_blocks_and_transactions_then_reattach_restores_ids)
{
  w->handle_reorg(7);
  ASSERT_EQ(1u, events.reorgs.size());
  // Ids 7, 8, 9; transactions 107, 108, 109, 207, 307.
  EXPECT_EQ((std::vector<std::uint64_t>{7, 3, 5}), events.reorgs[0]);
  EXPECT_EQ(7u, chain_access::chain(*w).size());

  fill_chain(*w, 10);
  auto dbd = w->detach_blockchain(4);
  EXPECT_EQ(4u, chain_access::chain(*w).size());
  tools::reattach_blockchain(chain_access::chain(*w), dbd);
  ASSERT_EQ(10u, chain_access::chain(*w).size());
  for (std::uint64_t h = 0; h < 10; ++h)
    EXPECT_EQ(id_of(h), chain_access::chain(*w)[h]);

  // A chain that grew since the detach cannot take the ids back.
  dbd = w->detach_blockchain(8);
  chain_access::chain(*w).push_back(id_of(8));
  EXPECT_THROW(tools::reattach_blockchain(chain_access::chain(*w), dbd), tools::error::wallet_internal_error);
}

TEST_F(detach_fixture, reorg_below_the_kept_ids_changes_nothing)
{
  chain_access::chain(*w).trim(5);
  try
  {
    w->handle_reorg(3);
    FAIL() << "no refusal";
  }
  catch (const tools::error::wallet_internal_error& e)
  {
    EXPECT_NE(std::string(e.what()).find("Daemon claims reorg below last checkpoint"), std::string::npos);
  }
  EXPECT_EQ(10u, chain_access::chain(*w).size());
  EXPECT_EQ(8u, chain_access::transfers(*w).size());
  EXPECT_TRUE(chain_access::transfers(*w)[1].m_spent);
  EXPECT_TRUE(events.reorgs.empty());

  // A chain that holds no id is left alone, the records are still undone.
  auto& chain = chain_access::chain(*w);
  chain.reset(9, chain.stored_genesis(), {});
  w->handle_reorg(3);
  EXPECT_EQ(9u, chain.size());
  // From the first output at or above 3 (index 1) on, whatever the later ones' heights.
  EXPECT_EQ(1u, chain_access::transfers(*w).size());
  ASSERT_EQ(1u, events.reorgs.size());
  EXPECT_EQ(0u, events.reorgs[0][1]);
}

TEST_F(detach_fixture, background_start_height_follows_the_reorg)
{
  chain_access::background_syncing(*w) = true;
  chain_access::background_state(*w).start_height = 9;
  w->handle_reorg(6);
  EXPECT_EQ(6u, chain_access::background_state(*w).start_height);
  chain_access::background_state(*w).start_height = 2;
  w->handle_reorg(4);
  EXPECT_EQ(2u, chain_access::background_state(*w).start_height);
}

TEST_F(detach_fixture, a_missing_key_image_fails_before_outputs_and_chain_change)
{
  chain_access::key_images(*w).erase(chain_access::transfers(*w)[4].m_key_image);
  try
  {
    w->detach_blockchain(6);
    FAIL() << "no failure";
  }
  catch (const tools::error::wallet_internal_error& e)
  {
    EXPECT_NE(std::string(e.what()).find("key image not found: index 4, ki "), std::string::npos) << e.what();
  }
  EXPECT_EQ(8u, chain_access::transfers(*w).size());
  EXPECT_EQ(10u, chain_access::chain(*w).size());
  EXPECT_EQ(2u, chain_access::payments(*w).size());

  // The key images removed before the failure stay removed; put them back for the next case.
  fill_chain(*w, 10);
  for (std::size_t i : {3, 4})
    chain_access::key_images(*w)[chain_access::transfers(*w)[i].m_key_image] = i;
  chain_access::pub_keys(*w).erase(chain_access::transfers(*w)[6].get_public_key());
  try
  {
    w->detach_blockchain(6);
    FAIL() << "no failure";
  }
  catch (const tools::error::wallet_internal_error& e)
  {
    EXPECT_NE(std::string(e.what()).find("public key not found"), std::string::npos);
  }
  EXPECT_EQ(8u, chain_access::transfers(*w).size());
}

TEST(chain_genesis, no_genesis_scan_off_the_main_network_or_without_subaddresses)
{
  for (auto net : {zazorededa::TESTNET, zazorededa::STAGENET, zazorededa::MAINNET})
  {
    auto w = engine_test::make_engine(net);
    chain_access::subaddresses(*w).clear();
    w->scan_genesis_transaction_if_owned();
    EXPECT_TRUE(chain_access::transfers(*w).empty());
  }
}

} // namespace
